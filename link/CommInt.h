#pragma once
// Serial port component of the updater: a byte channel to a serial device with its properties,
// fixed error texts and an event-watch thread. Standard C++; the device itself is reached through
// the platform's TSerialBackend.

#include "CommTypes.h"
#include "SerialBackend.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace SerUpdate {

class TCustomComm;

// Special characters of a port; changing one re-applies the port's line settings.
class TCommEventChars {
public:
    // Characters bound to port (may be null).
    explicit TCommEventChars(TCustomComm* port) : port_(port) {}
    // Copies the five characters, not the port.
    TCommEventChars& operator=(const TCommEventChars& other);
    TCommEventChars(const TCommEventChars&) = delete;

    char XonChar() const { return xon_; }
    char XoffChar() const { return xoff_; }
    char ErrorChar() const { return error_; }
    char EofChar() const { return eof_; }
    char EvtChar() const { return evt_; }
    // Setters re-apply the port's line settings.
    void SetXonChar(char c) { set(xon_, c); }
    void SetXoffChar(char c) { set(xoff_, c); }
    void SetErrorChar(char c) { set(error_, c); }
    void SetEofChar(char c) { set(eof_, c); }
    void SetEvtChar(char c) { set(evt_, c); }

private:
    void set(char& field, char value);
    TCustomComm* port_;
    char xon_ = 17, xoff_ = 19, error_ = 0, eof_ = 0, evt_ = 0;
};

// Runs a job in the program's main thread (a window layer posts it to its event loop).
using TMainThreadRunner = std::function<void(std::function<void()>)>;

// Event-watch thread of an open port: waits for device events through the backend and hands
// each to dispatch; never spins.
class TCommEventThread {
public:
    // Starts watching backend for the events of mask; dispatch runs for each event seen, and the
    // thread waits until it has returned.
    TCommEventThread(TSerialBackend& backend, TCommEventTypes mask,
                     std::function<void(TCommEventTypes, std::function<void()> done)> dispatch);
    // Stops and joins.
    ~TCommEventThread();
    // Wakes the thread and asks it to end; returns when it has ended, after discarding both
    // queues of the device.
    void StopWatching();
    // The mask of the last event seen.
    TCommEventTypes LastEvent() const { return lastEvent_.load(); }

private:
    void run();
    TSerialBackend& backend_;
    TCommEventTypes mask_;
    std::function<void(TCommEventTypes, std::function<void()>)> dispatch_;
    std::atomic<TCommEventTypes> lastEvent_{};
    struct Sync {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::uint64_t Done = 0; // number of the last hand-over that has run
        bool Stop = false;
    };
    std::shared_ptr<Sync> sync_;
    std::thread thread_;
};

// The serial port: all state and operations. Errors raise ECommError.
class TCustomComm {
public:
    // Creates a closed port with the default settings on the platform's backend.
    TCustomComm();
    // Closes the port first.
    virtual ~TCustomComm();
    TCustomComm(const TCustomComm&) = delete;
    TCustomComm& operator=(const TCustomComm&) = delete;

    // Opens DeviceName and applies timeouts, line settings and queue sizes.
    void Open();
    // Stops the watcher and closes the device; nothing when closed.
    void Close();
    // True while the device is open.
    bool IsOpen() const { return backend_->IsOpen(); }
    // The platform's handle of the device (a descriptor on Linux); -1 while closed.
    std::intptr_t Handle() const { return backend_->NativeHandle(); }
    // Writes count bytes within WriteTimeout; bytes written, or -1 when the time ran out.
    int WriteBytes(const void* buffer, int count);
    // Takes at most count queued bytes without waiting; 0 when nothing is queued.
    int ReadBytes(void* buffer, int count);
    // Received bytes waiting; -1 when closed. Raises "Read error" when the device is gone.
    int QueuedInputCount();
    // Waits at most timeoutMs for input (or a hang-up); true when the port is readable.
    bool WaitForInput(int timeoutMs);
    // Discards received bytes not yet read.
    void ClearInput();
    // Discards bytes not yet sent.
    void ClearOutput();
    // Raises or lowers DTR; a device without modem lines is accepted.
    void SetDtrLine(bool on);

    const std::string& DeviceName() const { return deviceName_; }
    void SetDeviceName(const std::string& name);
    // Folder of the devices that "\\.\COMn" names map to (default /dev).
    const std::string& DeviceFolder() const { return deviceFolder_; }
    void SetDeviceFolder(const std::string& folder);
    int ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int ms) { readTimeout_ = ms; }
    int WriteTimeout() const { return writeTimeout_; }
    void SetWriteTimeout(int ms) { writeTimeout_ = ms; }
    int ReadBufSize() const { return readBufSize_; }
    void SetReadBufSize(int size);
    int WriteBufSize() const { return writeBufSize_; }
    void SetWriteBufSize(int size);
    TCommEventTypes MonitorEvents() const { return monitorEvents_; }
    void SetMonitorEvents(TCommEventTypes events);
    TBaudrate BaudRate() const { return baudRate_; }
    void SetBaudRate(TBaudrate rate);
    TParity Parity() const { return parity_; }
    void SetParity(TParity parity);
    TStopbits Stopbits() const { return stopbits_; }
    void SetStopbits(TStopbits stopbits);
    TDatabits Databits() const { return databits_; }
    void SetDatabits(TDatabits databits);
    TCommOptions Options() const { return options_; }
    void SetOptions(TCommOptions options);
    TFlowControl FlowControl() const { return flowControl_; }
    void SetFlowControl(TFlowControl flow);
    TCommEventChars& EventChars() { return eventChars_; }
    // XON and XOFF thresholds of the last applied settings (ReadBufSize / 4).
    int XonLimit() const { return xonLimit_; }
    int XoffLimit() const { return xoffLimit_; }

    // Re-applies the line settings to an open port; nothing when closed.
    void ApplyLineSettings();
    // Runs the assigned handlers for the events of mask, in the fixed order.
    void DispatchEvents(TCommEventTypes mask);
    // Where DispatchEvents runs: through runner (the main thread), or, without one, in the
    // event-watch thread. Set before Open.
    void SetMainThreadRunner(TMainThreadRunner runner) { mainThread_ = std::move(runner); }

    // Line event handlers; none is assigned by default.
    std::function<void(TCustomComm*)> OnBreak, OnCts, OnDsr, OnRing, OnRlsd, OnRxFlag, OnTxEmpty;
    std::function<void(TCustomComm*, int errors)> OnError;
    std::function<void(TCustomComm*, int count)> OnRxChar;

protected:
    // Opens the device and checks it is a character device held by nobody else.
    virtual void OpenDevice();

private:
    void EnsureClosed() const;
    TLineSettings lineSettings();
    void handOverEvents(TCommEventTypes mask, std::function<void()> done);
    bool hasHandlerFor(TCommEventTypes mask) const;

    std::unique_ptr<TSerialBackend> backend_;
    std::string deviceName_ = "Com2";
    std::string deviceFolder_ = "/dev";
    int readTimeout_ = 1000;
    int writeTimeout_ = 1000;
    int readBufSize_ = 4096;
    int writeBufSize_ = 2048;
    TCommEventTypes monitorEvents_ = kAllCommEvents;
    TBaudrate baudRate_ = TBaudrate::br9600;
    TParity parity_ = TParity::paNone;
    TStopbits stopbits_ = TStopbits::sb10;
    TDatabits databits_ = TDatabits::da8;
    TCommOptions options_;
    TFlowControl flowControl_ = TFlowControl::fcDefault;
    TCommEventChars eventChars_{this};
    int xonLimit_ = 0;
    int xoffLimit_ = 0;
    TMainThreadRunner mainThread_;
    std::shared_ptr<TCustomComm*> self_; // jobs handed to the main thread hold it weakly
    std::mutex ioLock_;
    std::unique_ptr<TCommEventThread> watcher_;
};

// The port as the updater creates it: TCustomComm with nothing added.
class TComm : public TCustomComm {};

} // namespace SerUpdate
