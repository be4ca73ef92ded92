#pragma once
// The operating system's side of the serial port. TCustomComm keeps the properties and the
// event-watch thread; a backend only talks to the device. One implementation per platform,
// chosen at build time: SerialBackendTermios.cpp (Linux) and a Win32 one (Windows).
// Every failure raises ECommError with one of the CommText messages and the system's code.

#include "CommTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace SerUpdate {

// Line settings as the port resolved them from its properties.
struct TLineSettings {
    int BitRate = 9600;
    TParity Parity = TParity::paNone;
    TStopbits Stopbits = TStopbits::sb10;
    TDatabits Databits = TDatabits::da8;
    TFlowControl FlowControl = TFlowControl::fcDefault;
    TCommOptions Options;
    char XonChar = 17, XoffChar = 19, ErrorChar = 0, EofChar = 0, EvtChar = 0;
    // XON and XOFF thresholds in bytes.
    int XonLimit = 0;
    int XoffLimit = 0;
};

// Why a port did not open, as the flasher's exit codes tell it apart.
enum class TOpenFault { NotFound, Permission, Busy, Other };

// One open device. Not thread-safe by itself: TCustomComm serialises reads and writes, and only
// the event-watch thread calls WaitForEvent.
class TSerialBackend {
public:
    virtual ~TSerialBackend() = default;

    // Opens path for reading and writing, exclusively. Raises AccessDevice with the system
    // code, or InvalidHandle (-1) when path is not a character device (left closed).
    virtual void Open(const std::string& path) = 0;
    // Closes the device; nothing when closed.
    virtual void Close() = 0;
    // True while open.
    virtual bool IsOpen() const = 0;
    // Makes reads return at once with whatever is queued. Raises Timeouts.
    virtual void ApplyTimeouts() = 0;
    // Applies the settings. Raises LineSettings.
    virtual void ApplyLineSettings(const TLineSettings& settings) = 0;
    // Sets the driver queue sizes where the platform has them. Raises Buffers.
    virtual void ApplyBufferSizes(int readSize, int writeSize) = 0;

    // Writes count bytes within timeoutMs: the number written, or -1 when the time ran out (what
    // is still pending is discarded). Raises WriteError.
    virtual int Write(const void* buffer, int count, int timeoutMs) = 0;
    // Takes at most count queued bytes without waiting; 0 when none. Raises ReadError, also
    // when the device is gone.
    virtual int Read(void* buffer, int count) = 0;
    // Received bytes waiting. Raises ReadError when the device is gone.
    virtual int QueuedInputCount() = 0;
    // Waits at most timeoutMs for input or a hang-up; true when either came.
    virtual bool WaitForInput(int timeoutMs) = 0;
    // Discards queued input, output or both.
    virtual void Purge(bool input, bool output) = 0;
    // Raises or lowers DTR; a device without modem lines accepts it. Raises Escape.
    virtual void SetDtr(bool on) = 0;
    // Clears the DTR and RTS lines (no flow control). Raises LineSettings.
    virtual void DropModemLines() = 0;

    // Blocks until one of the events of mask happens or WakeEventWait is called; the events
    // seen, empty when woken. Called by the event-watch thread only.
    virtual TCommEventTypes WaitForEvent(TCommEventTypes mask) = 0;
    // Ends the current and every later WaitForEvent until the device is opened again; callable
    // from any thread.
    virtual void WakeEventWait() = 0;

    // The platform's handle of the open device (a descriptor or a HANDLE), -1 while closed.
    virtual std::intptr_t NativeHandle() const = 0;
};

// The backend of the platform the program is built for.
std::unique_ptr<TSerialBackend> makeSerialBackend();
// How the platform's error code of a failed Open reads for the user.
TOpenFault classifyOpenError(int systemCode);
// Why a port could not be opened, in words, from the platform's error code of a failed Open
// ("no such device", "permission denied", "in use by another program").
std::string openErrorWords(int systemCode);
// A port name as the user knows it: "COM40 (/dev/ttyUSB7)" for a COM name of the table below
// folder on Linux, "COM40" on Windows; any other name unchanged.
std::string portDisplayName(const std::string& portName, const std::string& folder = "/dev");
// The device to open for a port name: "\\.\COMn" (n 1..96) through the fixed COM table below
// folder on Linux; any other name unchanged.
std::string devicePathForPort(const std::string& portName, const std::string& folder = "/dev");

} // namespace SerUpdate
