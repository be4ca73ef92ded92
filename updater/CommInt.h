#pragma once
// Serial port component of the updater: a byte channel to a serial device over POSIX termios.

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace SerUpdate {

// Line speeds, in ordinal order; each names its bit rate.
enum class TBaudrate {
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000,
    br1500000,
    br3000000
};
// Parity kinds, in ordinal order.
enum class TParity { paNone, paOdd, paEven, paMark, paSpace };
// Stop bits: one, one and a half, two.
enum class TStopbits { sb10, sb15, sb20 };
// Data bits per character.
enum class TDatabits { da4, da5, da6, da7, da8 };
// Flow control; fcDefault keeps what the driver reports.
enum class TFlowControl { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };
// Extra line options (bit positions of TCommOptions).
enum class TCommOption { coParityCheck, coDsrSensitivity, coIgnoreXOff, coErrorChar, coNullStrip };
// Line events the watcher can report (bit positions of TCommEventTypes).
enum class TCommEventType {
    evBreak,
    evCts,
    evDsr,
    evError,
    evRing,
    evRlsd,
    evRxChar,
    evRxFlag,
    evTxEmpty
};

// A set of enumeration values stored as bits.
template <typename E> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values) {
        for (E v : values)
            bits_ |= bit(v);
    }
    // True when the value is in the set.
    constexpr bool contains(E v) const { return (bits_ & bit(v)) != 0; }
    constexpr bool operator==(const TSet&) const = default;
    // The set with v added.
    constexpr TSet with(E v) const {
        TSet s = *this;
        s.bits_ |= bit(v);
        return s;
    }
    // The raw bit mask.
    constexpr std::uint32_t mask() const { return bits_; }

private:
    static constexpr std::uint32_t bit(E v) { return 1u << static_cast<unsigned>(v); }
    std::uint32_t bits_ = 0;
};
using TCommOptions = TSet<TCommOption>;
using TCommEventTypes = TSet<TCommEventType>;

// Every line event: the default of MonitorEvents.
inline constexpr TCommEventTypes kAllCommEvents{
    TCommEventType::evBreak,  TCommEventType::evCts,    TCommEventType::evDsr,
    TCommEventType::evError,  TCommEventType::evRing,   TCommEventType::evRlsd,
    TCommEventType::evRxChar, TCommEventType::evRxFlag, TCommEventType::evTxEmpty};

// Bit rate named by a TBaudrate value (110 ... 3000000).
int baudrateValue(TBaudrate rate);

// Failure of the serial port: a fixed text and the system's error code (-1 for own checks).
class ECommError : public std::runtime_error {
public:
    // Message = text + " (Error: <code>) ".
    ECommError(const char* text, int errorCode);
    // The system error code of the failed call, or -1.
    int ErrorCode;
};

// Fixed texts of ECommError.
namespace CommText {
inline constexpr const char* PortOpen = "Port already assigned (open)";
inline constexpr const char* AccessDevice = "Error accessing specified device";
inline constexpr const char* InvalidHandle = "Invalid device handle, access denied";
inline constexpr const char* Timeouts = "Error updating CommTimeouts";
inline constexpr const char* LineSettings = "Error updating DataControlBlock";
inline constexpr const char* Buffers = "Error initializing Read/Write Buffers";
inline constexpr const char* WriteError = "Write error";
inline constexpr const char* ReadError = "Read error";
inline constexpr const char* NotOpen = "Port not open, unable to complete operation";
inline constexpr const char* Escape = "EscapeCommFunction failure";
} // namespace CommText

// Device path for a port name: "\\.\COMn" through the fixed COM table below folder, any other
// name unchanged.
QString devicePathForPort(const QString& portName, const QString& folder = QStringLiteral("/dev"));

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

// A one-shot signal a thread can wait for with poll (an eventfd), shared with whoever sets it.
class THandOverSignal {
public:
    THandOverSignal();
    ~THandOverSignal();
    THandOverSignal(const THandOverSignal&) = delete;
    THandOverSignal& operator=(const THandOverSignal&) = delete;
    // Marks the hand-over as done.
    void Set();
    // The descriptor that becomes readable once Set has run.
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Hands an event mask over for dispatch; returns a signal to wait for, or null when nothing was
// handed over.
using TEventHandOver = std::function<std::shared_ptr<THandOverSignal>(TCommEventTypes)>;

// Event-watch thread of an open port: waits for device events and a wake signal, never spins.
class TCommEventThread {
public:
    // Starts watching fd for the events of mask; each event mask goes to handOver.
    TCommEventThread(int fd, TCommEventTypes mask, TEventHandOver handOver);
    // Stops and joins.
    ~TCommEventThread();
    // Wakes the thread and asks it to end; returns when it has ended.
    void StopWatching();
    // The mask of the last event seen.
    TCommEventTypes LastEvent() const { return lastEvent_.load(); }

private:
    void run();
    TCommEventTypes waitForDeviceEvent(bool& deviceAlive);
    bool waitForHandOver(const THandOverSignal& done);
    int fd_;
    std::atomic<TCommEventTypes> lastEvent_{};
    int wakeFd_ = -1;
    int epollFd_ = -1;
    TCommEventTypes mask_;
    TEventHandOver handOver_;
    std::thread thread_;
};

// The serial port: all state and operations. Errors raise ECommError.
class TCustomComm : public QObject {
    Q_OBJECT
public:
    // Creates a closed port with the default settings; an owner deletes it.
    explicit TCustomComm(QObject* owner = nullptr);
    // Closes the port first.
    ~TCustomComm() override;

    // Opens DeviceName and applies timeouts, line settings and queue sizes.
    void Open();
    // Stops the watcher and closes the device; nothing when closed.
    void Close();
    // True while the device is open.
    bool IsOpen() const { return fd_ >= 0; }
    // The device's file descriptor; -1 while closed.
    int Handle() const { return fd_; }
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

    const QString& DeviceName() const { return deviceName_; }
    void SetDeviceName(const QString& name);
    // Folder of the devices that "\\.\COMn" names map to (default /dev).
    const QString& DeviceFolder() const { return deviceFolder_; }
    void SetDeviceFolder(const QString& folder);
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

    // Line event handlers; none is assigned by default.
    std::function<void(TCustomComm*)> OnBreak, OnCts, OnDsr, OnRing, OnRlsd, OnRxFlag, OnTxEmpty;
    std::function<void(TCustomComm*, int errors)> OnError;
    std::function<void(TCustomComm*, int count)> OnRxChar;

protected:
    // Opens the device and checks it is a character device held by nobody else.
    virtual void OpenDevice();

private:
    void EnsureClosed() const;
    void ApplyTimeouts();
    void ApplyBufferSizes();
    std::shared_ptr<THandOverSignal> handOverEvents(TCommEventTypes mask);
    bool hasHandlerFor(TCommEventTypes mask) const;
    void closeHandle();

    int fd_ = -1;
    QString deviceName_ = QStringLiteral("Com2");
    QString deviceFolder_ = QStringLiteral("/dev");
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
    std::mutex ioLock_;
    std::unique_ptr<TCommEventThread> watcher_;
};

// The port as the updater creates it: TCustomComm with nothing added.
class TComm : public TCustomComm {
    Q_OBJECT
public:
    // Creates a closed port; an owner deletes it.
    explicit TComm(QObject* owner = nullptr) : TCustomComm(owner) {}
};

} // namespace SerUpdate
