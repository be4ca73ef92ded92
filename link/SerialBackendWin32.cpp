// Serial port backend over the Windows communications functions: an exclusive overlapped handle,
// the DCB from the line settings, reads that return at once, writes with a time limit, and event
// waits with WaitCommEvent beside a wake event.
#include "SerialBackend.h"

#include "SerialPorts.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace SerUpdate {

namespace {

// Reads take only queued bytes and complete at once; this only bounds a driver that does not.
constexpr DWORD kReadGuardMs = 1000;

int lastError() {
    return static_cast<int>(::GetLastError());
}

// A read returns at once with whatever is queued, and the driver puts no limit on a write.
constexpr COMMTIMEOUTS kImmediateReads{MAXDWORD, 0, 0, 0, 0};

struct EventBit {
    TCommEventType Type;
    DWORD Bit;
};
constexpr EventBit kEventBits[] = {
    {TCommEventType::evBreak, EV_BREAK},    {TCommEventType::evCts, EV_CTS},
    {TCommEventType::evDsr, EV_DSR},        {TCommEventType::evError, EV_ERR},
    {TCommEventType::evRing, EV_RING},      {TCommEventType::evRlsd, EV_RLSD},
    {TCommEventType::evRxChar, EV_RXCHAR},  {TCommEventType::evRxFlag, EV_RXFLAG},
    {TCommEventType::evTxEmpty, EV_TXEMPTY}};

DWORD eventMaskBits(TCommEventTypes mask) {
    DWORD bits = 0;
    for (const auto& e : kEventBits)
        if (mask.contains(e.Type))
            bits |= e.Bit;
    return bits;
}

TCommEventTypes eventTypes(DWORD bits) {
    TCommEventTypes types;
    for (const auto& e : kEventBits)
        if (bits & e.Bit)
            types = types.with(e.Type);
    return types;
}

void setFlowControl(DCB& dcb, TFlowControl flow) {
    switch (flow) {
    case TFlowControl::fcNone: {
        // Only raw-byte mode is left: no handshake of any kind, DTR and RTS both off.
        DCB bare{};
        bare.DCBlength = sizeof bare;
        bare.BaudRate = dcb.BaudRate;
        bare.ByteSize = dcb.ByteSize;
        bare.Parity = dcb.Parity;
        bare.StopBits = dcb.StopBits;
        bare.XonChar = dcb.XonChar;
        bare.XoffChar = dcb.XoffChar;
        bare.ErrorChar = dcb.ErrorChar;
        bare.EofChar = dcb.EofChar;
        bare.EvtChar = dcb.EvtChar;
        bare.XonLim = dcb.XonLim;
        bare.XoffLim = dcb.XoffLim;
        bare.fBinary = TRUE;
        dcb = bare;
        break;
    }
    case TFlowControl::fcCTS:
        dcb.fOutxCtsFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        break;
    case TFlowControl::fcDTR:
        dcb.fOutxDsrFlow = TRUE;
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        break;
    case TFlowControl::fcSoftware:
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        break;
    case TFlowControl::fcDefault:
        break;
    }
}

void setOptions(DCB& dcb, TCommOptions options) {
    dcb.fParity = options.contains(TCommOption::coParityCheck);
    dcb.fDsrSensitivity = options.contains(TCommOption::coDsrSensitivity);
    dcb.fTXContinueOnXoff = options.contains(TCommOption::coIgnoreXOff);
    dcb.fErrorChar = options.contains(TCommOption::coErrorChar);
    dcb.fNull = options.contains(TCommOption::coNullStrip);
}

// A manual-reset event, initially clear.
HANDLE makeEvent() {
    return ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

} // namespace

class TWin32Backend final : public TSerialBackend {
public:
    TWin32Backend()
        : ioEvent_(makeEvent()), peekEvent_(makeEvent()), waitEvent_(makeEvent()),
          wakeEvent_(makeEvent()) {}
    ~TWin32Backend() override {
        Close();
        ::CloseHandle(ioEvent_);
        ::CloseHandle(peekEvent_);
        ::CloseHandle(waitEvent_);
        ::CloseHandle(wakeEvent_);
    }

    void Open(const std::string& path) override {
        HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            throw ECommError(CommText::AccessDevice, lastError());
        if (::GetFileType(h) != FILE_TYPE_CHAR) {
            ::CloseHandle(h);
            throw ECommError(CommText::InvalidHandle, -1);
        }
        handle_ = h;
        ::ResetEvent(ioEvent_);
        ::ResetEvent(peekEvent_);
        ::ResetEvent(waitEvent_);
        ::ResetEvent(wakeEvent_);
        eventsWatched_ = false;
        eventsUsable_ = true;
        dropLookahead();
    }

    void Close() override {
        if (handle_ == INVALID_HANDLE_VALUE)
            return;
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

    void ApplyTimeouts() override {
        COMMTIMEOUTS timeouts = kImmediateReads;
        if (!::SetCommTimeouts(handle_, &timeouts))
            throw ECommError(CommText::Timeouts, lastError());
        blockingReads_ = false;
    }

    void ApplyLineSettings(const TLineSettings& s) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(handle_, &dcb))
            throw ECommError(CommText::LineSettings, lastError());
        dcb.BaudRate = DWORD(s.BitRate);
        dcb.Parity = BYTE(s.Parity);     // NOPARITY ... SPACEPARITY in the same order
        dcb.StopBits = BYTE(s.Stopbits); // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
        dcb.ByteSize = BYTE(4 + int(s.Databits));
        dcb.XonChar = s.XonChar;
        dcb.XoffChar = s.XoffChar;
        dcb.ErrorChar = s.ErrorChar;
        dcb.EofChar = s.EofChar;
        dcb.EvtChar = s.EvtChar;
        dcb.XonLim = WORD(s.XonLimit);
        dcb.XoffLim = WORD(s.XoffLimit);
        setFlowControl(dcb, s.FlowControl);
        setOptions(dcb, s.Options);
        if (!::SetCommState(handle_, &dcb))
            throw ECommError(CommText::LineSettings, lastError());
    }

    void ApplyBufferSizes(int readSize, int writeSize) override {
        if (readSize <= 0 || writeSize <= 0)
            throw ECommError(CommText::Buffers, ERROR_INVALID_PARAMETER);
        if (!::SetupComm(handle_, DWORD(readSize), DWORD(writeSize)))
            throw ECommError(CommText::Buffers, lastError());
    }

    int Write(const void* buffer, int count, int timeoutMs) override {
        if (count <= 0)
            return 0;
        OVERLAPPED ov = overlapped(ioEvent_);
        DWORD written = 0;
        if (!::WriteFile(handle_, buffer, DWORD(count), nullptr, &ov) &&
            ::GetLastError() != ERROR_IO_PENDING)
            throw ECommError(CommText::WriteError, lastError());
        if (::WaitForSingleObject(ioEvent_, DWORD(timeoutMs)) != WAIT_OBJECT_0) {
            // Not out in time: abort what is still pending and let the cancel complete.
            ::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
            cancel(ov);
            return -1;
        }
        const bool ok = ::GetOverlappedResult(handle_, &ov, &written, FALSE);
        const int code = lastError();
        ::ResetEvent(ioEvent_);
        if (!ok)
            throw ECommError(CommText::WriteError, code);
        return int(written);
    }

    int Read(void* buffer, int count) override {
        if (count <= 0)
            return 0;
        auto* bytes = static_cast<char*>(buffer);
        int taken = 0;
        if (auto first = takeLookahead()) {
            bytes[taken++] = *first;
            if (taken == count)
                return taken;
        }
        // Only what is queued is asked for, so the read never waits for the line whatever the
        // driver's timeouts (WaitForInput leaves them waiting, and Wine keeps a read of an empty
        // queue pending even under those of ApplyTimeouts). A byte already taken is handed out
        // before a failure is reported, at the next call.
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(handle_, &errors, &status)) {
            if (taken > 0)
                return taken;
            throw ECommError(CommText::ReadError, lastError());
        }
        const int wanted = std::min(count - taken, int(status.cbInQue));
        if (wanted == 0)
            return taken;
        try {
            return taken + int(readOverlapped(ioEvent_, bytes + taken, wanted, kReadGuardMs));
        } catch (const ECommError&) {
            if (taken > 0)
                return taken;
            throw;
        }
    }

    int QueuedInputCount() override {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(handle_, &errors, &status))
            throw ECommError(CommText::ReadError, lastError());
        return int(status.cbInQue) + (hasLookahead() ? 1 : 0);
    }

    // Windows has no readiness wait beside WaitCommEvent, which the event-watch thread owns: a
    // one-byte read waits instead, cancelled when timeoutMs has passed, and its byte is kept for
    // Read. For that read the driver waits until its byte is in (all timeouts 0); Read still
    // returns at once, as it asks only for bytes already queued.
    bool WaitForInput(int timeoutMs) override {
        try {
            if (QueuedInputCount() > 0)
                return true;
        } catch (const ECommError&) {
            return true; // the device is gone: the next read reports it
        }
        if (!blockingReads_) {
            COMMTIMEOUTS blocking{0, 0, 0, 0, 0};
            if (!::SetCommTimeouts(handle_, &blocking))
                return true;
            blockingReads_ = true;
        }
        char byte = 0;
        DWORD got = 0;
        try {
            got = readOverlapped(peekEvent_, &byte, 1, DWORD(timeoutMs));
        } catch (const ECommError&) {
            return true;
        }
        if (got == 0)
            return false;
        std::lock_guard lock(lookaheadLock_);
        lookahead_ = byte;
        return true;
    }

    void Purge(bool input, bool output) override {
        DWORD flags = 0;
        if (input) {
            flags |= PURGE_RXABORT | PURGE_RXCLEAR;
            dropLookahead();
        }
        if (output)
            flags |= PURGE_TXABORT | PURGE_TXCLEAR;
        if (flags)
            ::PurgeComm(handle_, flags);
    }

    void SetDtr(bool on) override {
        if (!escape(on ? SETDTR : CLRDTR))
            throw ECommError(CommText::Escape, lastError());
    }

    void DropModemLines() override {
        if (!escape(CLRDTR) || !escape(CLRRTS))
            throw ECommError(CommText::LineSettings, lastError());
    }

    TCommEventTypes WaitForEvent(TCommEventTypes mask) override {
        for (;;) {
            if (!eventsUsable_ || !watchEvents(mask)) {
                ::WaitForSingleObject(wakeEvent_, INFINITE);
                return {};
            }
            OVERLAPPED ov = overlapped(waitEvent_);
            DWORD seen = 0;
            if (::WaitCommEvent(handle_, &seen, &ov)) {
                if (seen != 0)
                    return eventTypes(seen);
                eventsUsable_ = false; // an empty event, again and again: nothing to watch
                continue;
            }
            if (::GetLastError() != ERROR_IO_PENDING) {
                eventsUsable_ = false; // the device cannot report events
                continue;
            }
            const HANDLE waits[2] = {wakeEvent_, waitEvent_};
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
                cancel(ov);
                return {};
            }
            DWORD unused = 0;
            const bool ok = ::GetOverlappedResult(handle_, &ov, &unused, FALSE);
            const DWORD code = ::GetLastError();
            ::ResetEvent(waitEvent_);
            if (ok && seen != 0)
                return eventTypes(seen);
            // An empty event, or a wait the driver aborts or does not support (Wine's
            // pseudo-terminals), means no events from this device; any other failure means it is
            // gone, which is reported once.
            eventsUsable_ = false;
            if (!ok && code != ERROR_OPERATION_ABORTED && code != ERROR_NOT_SUPPORTED)
                return TCommEventTypes{TCommEventType::evError};
        }
    }

    void WakeEventWait() override { ::SetEvent(wakeEvent_); }

    std::intptr_t NativeHandle() const override {
        return IsOpen() ? reinterpret_cast<std::intptr_t>(handle_) : -1;
    }

private:
    static OVERLAPPED overlapped(HANDLE event) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        return ov;
    }

    // Cancels the transfer of ov, waits until the cancel has completed and clears its event, so
    // that the next transfer waits for its own completion.
    // The bytes it moved before the cancel took effect.
    DWORD cancel(OVERLAPPED& ov) {
        DWORD done = 0;
        ::CancelIoEx(handle_, &ov);
        ::GetOverlappedResult(handle_, &ov, &done, TRUE);
        ::ResetEvent(ov.hEvent);
        return done;
    }

    // One overlapped read of at most count bytes, cancelled after limitMs; what it took, also
    // when a byte came just before the cancel.
    DWORD readOverlapped(HANDLE event, char* buffer, int count, DWORD limitMs) {
        OVERLAPPED ov = overlapped(event);
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer, DWORD(count), nullptr, &ov) &&
            ::GetLastError() != ERROR_IO_PENDING)
            throw ECommError(CommText::ReadError, lastError());
        if (::WaitForSingleObject(event, limitMs) != WAIT_OBJECT_0)
            return cancel(ov);
        const bool ok = ::GetOverlappedResult(handle_, &ov, &got, FALSE);
        const DWORD code = ::GetLastError();
        ::ResetEvent(event);
        // A read that ran out of time or was aborted (a purge) is no error.
        if (!ok && code != ERROR_TIMEOUT && code != ERROR_OPERATION_ABORTED)
            throw ECommError(CommText::ReadError, int(code));
        return got;
    }

    // Sets the device's event mask once per open; false when the device refuses it.
    bool watchEvents(TCommEventTypes mask) {
        if (!eventsWatched_) {
            eventsWatched_ = true;
            eventsUsable_ = ::SetCommMask(handle_, eventMaskBits(mask)) != 0;
        }
        return eventsUsable_;
    }

    // EscapeCommFunction; a device without modem lines (ERROR_NOT_SUPPORTED, as Wine's
    // pseudo-terminals and some virtual ports report) accepts it.
    bool escape(DWORD function) {
        return ::EscapeCommFunction(handle_, function) || ::GetLastError() == ERROR_NOT_SUPPORTED;
    }

    bool hasLookahead() {
        std::lock_guard lock(lookaheadLock_);
        return lookahead_.has_value();
    }
    std::optional<char> takeLookahead() {
        std::lock_guard lock(lookaheadLock_);
        return std::exchange(lookahead_, std::nullopt);
    }
    void dropLookahead() {
        std::lock_guard lock(lookaheadLock_);
        lookahead_.reset();
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE ioEvent_;   // completion of reads and writes
    HANDLE peekEvent_; // completion of the one-byte read of WaitForInput
    HANDLE waitEvent_; // completion of WaitCommEvent
    HANDLE wakeEvent_; // set to end event waits
    bool eventsWatched_ = false;
    bool eventsUsable_ = true;
    bool blockingReads_ = false; // the driver's timeouts are those of WaitForInput
    std::mutex lookaheadLock_;
    std::optional<char> lookahead_; // a byte taken by WaitForInput, not yet read
};

std::unique_ptr<TSerialBackend> makeSerialBackend() {
    return std::make_unique<TWin32Backend>();
}

// A port another program holds answers "access denied" on Windows; there are no per-user port
// permissions to tell apart.
TOpenFault classifyOpenError(int systemCode) {
    switch (systemCode) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_READY:
    case -1: // not a character device
        return TOpenFault::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return TOpenFault::Busy;
    default:
        return TOpenFault::Other;
    }
}

std::string openErrorWords(int systemCode) {
    switch (systemCode) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
        return "no such device";
    case ERROR_NOT_READY:
        return "device not ready";
    case -1:
        return "not a serial device";
    case ERROR_ACCESS_DENIED: // what Windows answers for a port another program holds
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return "in use by another program";
    default:
        return "Windows error " + std::to_string(systemCode);
    }
}

std::string portDisplayName(const std::string& portName, const std::string&) {
    if (Quillon::comNumberOfDevicePath(portName))
        return portName.substr(4);
    return portName;
}

// "COMn" becomes "\\.\COMn" (COM10 and above open only that way); any other name is used as it
// is. The folder of the Linux table has no meaning here.
std::string devicePathForPort(const std::string& portName, const std::string&) {
    return Quillon::comNumber(portName) ? R"(\\.\)" + portName : portName;
}

} // namespace SerUpdate
