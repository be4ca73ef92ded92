// Serial port backend over POSIX termios (Linux): exclusive open with flock and TIOCEXCL, raw
// line settings, non-blocking reads, and event waits with epoll.
#include "Interruption.h"
#include "SerialBackend.h"
#include "SerialPorts.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace SerUpdate {

// Sets a bit rate that has no B-constant (see CommBaud.cpp); returns false with errno set.
bool setCustomBaudrate(int fd, int rate);

namespace {

speed_t standardSpeed(int rate) {
    switch (rate) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 1500000:
        return B1500000;
    case 3000000:
        return B3000000;
    default:
        return B0;
    }
}

tcflag_t characterSize(TDatabits bits) {
    switch (bits) {
    case TDatabits::da5:
        return CS5;
    case TDatabits::da6:
        return CS6;
    case TDatabits::da7:
        return CS7;
    default:
        return CS8;
    }
}

void setParity(termios& tio, TParity parity) {
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (parity) {
    case TParity::paNone:
        break;
    case TParity::paOdd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case TParity::paEven:
        tio.c_cflag |= PARENB;
        break;
    case TParity::paMark:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case TParity::paSpace:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
}

// Raw bytes, no echo, no signals; reads return at once (VMIN 1 with O_NONBLOCK), so that a read of
// 0 bytes can only mean the device hung up.
void setRawMode(termios& tio) {
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

// Flow control as the driver knows it; DSR/DTR handshake has no termios flag on Linux.
void setFlowControl(termios& tio, TFlowControl flow) {
    switch (flow) {
    case TFlowControl::fcNone:
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF);
        break;
    case TFlowControl::fcCTS:
        tio.c_cflag |= CRTSCTS;
        break;
    case TFlowControl::fcDTR:
        break;
    case TFlowControl::fcSoftware:
        tio.c_iflag |= IXON | IXOFF;
        break;
    case TFlowControl::fcDefault:
        break;
    }
}

// Options with a termios counterpart; DSR sensitivity, XOFF continuation and null stripping have
// none and are kept only as settings.
void setOptions(termios& tio, TCommOptions options) {
    if (options.contains(TCommOption::coParityCheck))
        tio.c_iflag |= INPCK;
    else
        tio.c_iflag &= ~INPCK;
}

// A modem-line call that fails with ENOTTY means "no such line" (a pseudo-terminal): accepted.
bool modemLines(int fd, unsigned long request, int lines) {
    return ::ioctl(fd, request, &lines) == 0 || errno == ENOTTY;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class TTermiosBackend final : public TSerialBackend {
public:
    ~TTermiosBackend() override { Close(); }

    void Open(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw ECommError(CommText::AccessDevice, errno);
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
            ::close(fd);
            throw ECommError(CommText::InvalidHandle, -1);
        }
        // No sharing: a port another program holds (flock) is busy; TIOCEXCL keeps others out.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY)) {
            const int code = errno;
            ::close(fd);
            throw ECommError(CommText::AccessDevice, code);
        }
        fd_ = fd;
        notePortOpened(fd); // a second end signal clears its exclusive mode
        openEventWait();
    }

    void Close() override {
        if (fd_ < 0)
            return;
        closeEventWait();
        ::ioctl(fd_, TIOCNXCL);
        notePortClosed(fd_);
        ::close(fd_);
        fd_ = -1;
    }

    bool IsOpen() const override { return fd_ >= 0; }

    // Reads never wait in the driver (O_NONBLOCK); the time limits live in Write.
    void ApplyTimeouts() override {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0)
            throw ECommError(CommText::Timeouts, errno);
    }

    void ApplyLineSettings(const TLineSettings& s) override {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0)
            throw ECommError(CommText::LineSettings, errno);
        setRawMode(tio);
        if (s.Databits == TDatabits::da4)
            throw ECommError(CommText::LineSettings, EINVAL);
        tio.c_cflag = (tio.c_cflag & ~CSIZE) | characterSize(s.Databits);
        setParity(tio, s.Parity);
        // Linux has no 1.5 stop bits; like most UARTs, it gets two.
        if (s.Stopbits == TStopbits::sb10)
            tio.c_cflag &= ~CSTOPB;
        else
            tio.c_cflag |= CSTOPB;
        tio.c_cc[VSTART] = static_cast<cc_t>(s.XonChar);
        tio.c_cc[VSTOP] = static_cast<cc_t>(s.XoffChar);
        tio.c_cc[VEOF] = static_cast<cc_t>(s.EofChar);
        setFlowControl(tio, s.FlowControl);
        setOptions(tio, s.Options);
        const speed_t speed = standardSpeed(s.BitRate);
        if (speed != B0)
            ::cfsetspeed(&tio, speed);
        if (::tcsetattr(fd_, TCSANOW, &tio) != 0)
            throw ECommError(CommText::LineSettings, errno);
        if (speed == B0 && !setCustomBaudrate(fd_, s.BitRate))
            throw ECommError(CommText::LineSettings, errno);
    }

    // Linux sizes its tty queues itself; the sizes are only checked.
    void ApplyBufferSizes(int readSize, int writeSize) override {
        if (readSize <= 0 || writeSize <= 0)
            throw ECommError(CommText::Buffers, EINVAL);
    }

    int Write(const void* buffer, int count, int timeoutMs) override {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const auto* bytes = static_cast<const char*>(buffer);
        int written = 0;
        while (written < count) {
            const ssize_t n = ::write(fd_, bytes + written, std::size_t(count - written));
            if (n > 0) {
                written += int(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw ECommError(CommText::WriteError, errno);
            pollfd out{fd_, POLLOUT, 0};
            if (::poll(&out, 1, remainingMs(deadline)) == 0) {
                ::tcflush(fd_, TCOFLUSH); // cancel what is still pending
                return -1;
            }
        }
        return written;
    }

    int Read(void* buffer, int count) override {
        if (count <= 0)
            return 0;
        const ssize_t n = ::read(fd_, buffer, std::size_t(count));
        if (n > 0)
            return int(n);
        if (n == 0) // VMIN 1 and O_NONBLOCK: 0 bytes only after a hang-up
            throw ECommError(CommText::ReadError, EIO);
        if (errno == EAGAIN || errno == EINTR)
            return 0;
        throw ECommError(CommText::ReadError, errno);
    }

    int QueuedInputCount() override {
        int count = 0;
        if (::ioctl(fd_, FIONREAD, &count) != 0)
            throw ECommError(CommText::ReadError, errno);
        return count;
    }

    bool WaitForInput(int timeoutMs) override {
        pollfd in{fd_, POLLIN, 0};
        int n;
        do
            n = ::poll(&in, 1, timeoutMs);
        while (n < 0 && errno == EINTR);
        return n > 0;
    }

    void Purge(bool input, bool output) override {
        if (input && output)
            ::tcflush(fd_, TCIOFLUSH);
        else if (input)
            ::tcflush(fd_, TCIFLUSH);
        else if (output)
            ::tcflush(fd_, TCOFLUSH);
    }

    void SetDtr(bool on) override {
        if (!modemLines(fd_, on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR))
            throw ECommError(CommText::Escape, errno);
    }

    void DropModemLines() override {
        if (!modemLines(fd_, TIOCMBIC, TIOCM_DTR | TIOCM_RTS))
            throw ECommError(CommText::LineSettings, errno);
    }

    // Edge-triggered: one event per arrival of characters, like a serial driver's "character
    // received"; a gone device is reported once and then no longer watched.
    TCommEventTypes WaitForEvent(TCommEventTypes mask) override {
        if (!watchedDevice_) {
            epoll_event device{};
            device.events = EPOLLET | EPOLLERR | EPOLLHUP;
            if (mask.contains(TCommEventType::evRxChar))
                device.events |= EPOLLIN;
            device.data.fd = fd_;
            ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &device);
            watchedDevice_ = true;
        }
        for (;;) {
            epoll_event events[2];
            const int n = ::epoll_wait(epollFd_, events, 2, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return {};
            TCommEventTypes seen;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd == wakeFd_)
                    return {};
                if (events[i].events & EPOLLIN)
                    seen = seen.with(TCommEventType::evRxChar);
                if (events[i].events & (EPOLLERR | EPOLLHUP))
                    seen = seen.with(TCommEventType::evError);
            }
            if (seen.contains(TCommEventType::evError) && deviceAlive_) {
                deviceAlive_ = false;
                ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
            }
            if (seen.mask() != 0)
                return seen;
        }
    }

    void WakeEventWait() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    }

    std::intptr_t NativeHandle() const override { return fd_; }

private:
    void openEventWait() {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.fd = wakeFd_;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake);
        watchedDevice_ = false;
        deviceAlive_ = true;
    }
    void closeEventWait() {
        ::close(epollFd_);
        ::close(wakeFd_);
        epollFd_ = wakeFd_ = -1;
    }

    int fd_ = -1;
    int wakeFd_ = -1;
    int epollFd_ = -1;
    bool watchedDevice_ = false;
    bool deviceAlive_ = true;
};

} // namespace

std::unique_ptr<TSerialBackend> makeSerialBackend() {
    return std::make_unique<TTermiosBackend>();
}

TOpenFault classifyOpenError(int systemCode) {
    switch (systemCode) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:
    case ENOTDIR:
    case -1: // not a character device
        return TOpenFault::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return TOpenFault::Permission;
    case EBUSY:
    case EWOULDBLOCK:
        return TOpenFault::Busy;
    default:
        return TOpenFault::Other;
    }
}

std::string openErrorWords(int systemCode) {
    switch (systemCode) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return "no such device";
    case EIO:
        return "no hardware behind the device";
    case -1:
        return "not a serial device";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EROFS:
        return "read-only file system";
    case EBUSY:
    case EWOULDBLOCK:
        return "in use by another program";
    default: {
        std::string words = std::strerror(systemCode);
        if (!words.empty())
            words[0] = char(std::tolower(static_cast<unsigned char>(words[0])));
        return words;
    }
    }
}

std::string portDisplayName(const std::string& portName, const std::string& folder) {
    const std::string device = Quillon::comDevicePath(portName, folder);
    if (device == portName)
        return portName;
    const std::string_view bare = std::string_view(portName).substr(portName.rfind('\\') + 1);
    return std::string(bare) + " (" + device + ")";
}

std::string devicePathForPort(const std::string& portName, const std::string& folder) {
    return Quillon::comDevicePath(portName, folder);
}

} // namespace SerUpdate
