/*
 * Drives a serial port through Linux termios. Open acquires the device exclusively, starts a
 * watcher thread and writes the line settings; reads and writes then go straight to the
 * non-blocking descriptor. The watcher sleeps in epoll, and for each event it queues
 * DispatchEvents to the application's main thread and waits until that has run, so handlers do not
 * overlap. Close has to end the watcher before the descriptor goes. Setters of line settings reach
 * an open port at once, while the device name, folder, event mask and buffer sizes can change only
 * while it is closed.
 */
#include "CommInt.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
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

// Indexed by the value of TBaudrate, so the order must match the enumeration: br115200 has to be
// 12 to find 115200 here.
constexpr std::array<int, 17> kBaudrates = {110,    300,    600,    1200,    2400,   4800,
                                            9600,   14400,  19200,  38400,   56000,  57600,
                                            115200, 128000, 256000, 1500000, 3000000};

// B0 stands for "no constant": 14400, 56000, 128000 and 256000 end there, and ApplyLineSettings
// then uses setCustomBaudrate. B0 must not be set as a speed, since termios takes it as a hang-up.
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

// da4 would fall into the default and become 8 bits; ApplyLineSettings rejects it before calling
// this.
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

// The old flags are cleared first because tio comes from the driver. CMSPAR fixes the parity bit:
// with PARODD it is always 1 (mark), without it always 0 (space).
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
    // Also clears IXON, IXOFF and INPCK, which setFlowControl and setOptions may set again; they
    // must therefore run after this.
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL makes the driver ignore the carrier line, so a device that does not drive it is not
    // taken for a hang-up.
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

// Never negative, because poll takes a negative timeout as "wait forever". A deadline that has
// passed gives 0, which only checks.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

// An enumerator beyond the table makes at() throw std::out_of_range.
int baudrateValue(TBaudrate rate) {
    return kBaudrates.at(static_cast<std::size_t>(rate));
}

ECommError::ECommError(const char* text, int errorCode)
    : std::runtime_error(std::string(text) + " (Error: " + std::to_string(errorCode) + ") "),
      ErrorCode(errorCode) {}

// Ports map in blocks of 32 to ttyS, ttyUSB and ttyACM: "\\.\COM5" gives ttyS4, COM33 ttyUSB0 and
// COM96 ttyACM31. COM97 to COM99 and any text of another form, such as a device path, come back
// unchanged.
QString devicePathForPort(const QString& portName, const QString& folder) {
    static const QRegularExpression comName(QStringLiteral(R"(^\\\\\.\\COM([1-9][0-9]?)$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = comName.match(portName);
    if (!match.hasMatch())
        return portName;
    const int number = match.captured(1).toInt();
    if (number > 96)
        return portName;
    static const std::array<const char*, 3> families = {"ttyS", "ttyUSB", "ttyACM"};
    const int index = number - 1;
    return folder + QLatin1Char('/') + QLatin1String(families.at(std::size_t(index / 32))) +
           QString::number(index % 32);
}

// ---- TCommEventChars ----

TCommEventChars& TCommEventChars::operator=(const TCommEventChars& other) {
    // port_ is left out on purpose: the target stays bound to its own port. Copying the fields
    // directly applies the settings once instead of once per character.
    xon_ = other.xon_;
    xoff_ = other.xoff_;
    error_ = other.error_;
    eof_ = other.eof_;
    evt_ = other.evt_;
    if (port_)
        port_->ApplyLineSettings();
    return *this;
}

void TCommEventChars::set(char& field, char value) {
    field = value;
    if (port_)
        port_->ApplyLineSettings();
}

// ---- TCommEventThread ----

THandOverSignal::THandOverSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

THandOverSignal::~THandOverSignal() {
    ::close(fd_);
}

// The counter is not read back, so the signal stays set. A Set that comes before the watcher
// starts to wait is therefore not lost.
void THandOverSignal::Set() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

TCommEventThread::TCommEventThread(int fd, TCommEventTypes mask, TEventHandOver handOver)
    : fd_(fd), mask_(mask), handOver_(std::move(handOver)) {
    // Written by StopWatching to wake the thread from either of its two waits.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = wakeFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake);
    // Edge-triggered: one event per arrival of characters, like a serial driver's "character
    // received", and a hang-up is reported once instead of on every wait.
    epoll_event device{};
    device.events = EPOLLET | EPOLLERR | EPOLLHUP;
    // Characters are watched only on request, whereas epoll reports errors and hang-ups in any
    // case.
    if (mask_.contains(TCommEventType::evRxChar))
        device.events |= EPOLLIN;
    device.data.fd = fd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &device);
    // Started last, since run() uses both descriptors and their epoll registration from its first
    // step.
    thread_ = std::thread([this] { run(); });
}

TCommEventThread::~TCommEventThread() {
    // The thread must have ended before the descriptors it waits on are closed.
    StopWatching();
    ::close(epollFd_);
    ::close(wakeFd_);
}

// A second call finds the thread joined and does nothing, as when the destructor follows Close. It
// flushes fd_ at the end, so the device must still be open on the first call.
void TCommEventThread::StopWatching() {
    if (!thread_.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    // Called in the main thread, this cannot wait for a hand-over that the same thread would have
    // to run: the wake-up also ends waitForHandOver.
    thread_.join();
    ::tcflush(fd_, TCIOFLUSH);
}

// Blocks until the device reports something or the thread is woken (empty mask).
TCommEventTypes TCommEventThread::waitForDeviceEvent(bool& deviceAlive) {
    for (;;) {
        epoll_event events[2];
        const int n = ::epoll_wait(epollFd_, events, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty mask tells run() to end, both on a failed wait and on a wake-up.
        if (n < 0)
            return {};
        TCommEventTypes mask;
        for (int i = 0; i < n; ++i) {
            // A wake-up wins over device events of the same batch; those are dropped.
            if (events[i].data.fd == wakeFd_)
                return {};
            if (events[i].events & EPOLLIN)
                mask = mask.with(TCommEventType::evRxChar);
            if (events[i].events & (EPOLLERR | EPOLLHUP))
                mask = mask.with(TCommEventType::evError);
        }
        if (mask.contains(TCommEventType::evError) && deviceAlive) {
            // A gone device stays hung up; stop watching it so the thread sleeps until woken.
            deviceAlive = false;
            ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
        }
        if (mask.mask() != 0)
            return mask;
    }
}

// Waits until the hand-over is done (true) or the thread is woken to end (false).
bool TCommEventThread::waitForHandOver(const THandOverSignal& done) {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {done.Fd(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0 && errno == EINTR)
            continue;
        // If both descriptors are ready, the request to end takes precedence over the finished
        // hand-over.
        return (fds[0].revents & POLLIN) == 0;
    }
}

void TCommEventThread::run() {
    bool deviceAlive = true;
    for (;;) {
        const TCommEventTypes mask = waitForDeviceEvent(deviceAlive);
        if (mask.mask() == 0)
            return;
        lastEvent_ = mask;
        // The next event is fetched only after the handlers have run. Characters that arrive
        // meanwhile are held by epoll and come as one event.
        if (auto done = handOver_(mask); done && !waitForHandOver(*done))
            return;
    }
}

// ---- TCustomComm ----

TCustomComm::TCustomComm(QObject* owner) : QObject(owner) {}

// The watcher's callback uses this object, so its thread has to be joined before the members are
// destroyed.
TCustomComm::~TCustomComm() {
    Close();
}

void TCustomComm::EnsureClosed() const {
    if (IsOpen())
        throw ECommError(CommText::PortOpen, -1);
}

void TCustomComm::Open() {
    EnsureClosed();
    OpenDevice();
    // Needs the fd_ that OpenDevice has just set. The event mask is passed here once, which is why
    // SetMonitorEvents requires a closed port.
    watcher_ = std::make_unique<TCommEventThread>(
        fd_, monitorEvents_, [this](TCommEventTypes mask) { return handOverEvents(mask); });
    ApplyTimeouts();
    ApplyLineSettings();
    ApplyBufferSizes();
}

void TCustomComm::OpenDevice() {
    const QByteArray path = devicePathForPort(deviceName_, deviceFolder_).toLocal8Bit();
    // O_NOCTTY keeps the port from becoming the controlling terminal of the process; O_NONBLOCK
    // keeps open from waiting for a carrier.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ECommError(CommText::AccessDevice, errno);
    struct stat info {};
    // An ordinary file opens without error too, so the type is checked before the descriptor is
    // used as a port.
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        ::close(fd);
        throw ECommError(CommText::InvalidHandle, -1);
    }
    // No sharing: a port another program holds (flock) is busy; TIOCEXCL keeps others out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY)) {
        // Saved first because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        throw ECommError(CommText::AccessDevice, code);
    }
    // Stored only after all checks have passed; the failure paths above close the local descriptor
    // themselves.
    fd_ = fd;
}

// Reads never wait in the driver (O_NONBLOCK); the time limits live in ReadBytes/WriteBytes.
void TCustomComm::ApplyTimeouts() {
    // The present flags are read first so that only O_NONBLOCK is added.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0)
        throw ECommError(CommText::Timeouts, errno);
}

// Linux sizes its tty queues itself; the sizes are kept as settings and only checked.
void TCustomComm::ApplyBufferSizes() {
    if (readBufSize_ <= 0 || writeBufSize_ <= 0)
        throw ECommError(CommText::Buffers, EINVAL);
}

// Does nothing on a closed port, so the setters can be used before Open, which then applies all
// settings together. On an open port the complete set is rebuilt from the driver's current state.
void TCustomComm::ApplyLineSettings() {
    if (!IsOpen())
        return;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0)
        throw ECommError(CommText::LineSettings, errno);
    setRawMode(tio);
    // The smallest character size termios offers is 5 bits.
    if (databits_ == TDatabits::da4)
        throw ECommError(CommText::LineSettings, EINVAL);
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | characterSize(databits_);
    setParity(tio, parity_);
    // Linux has no 1.5 stop bits; like most UARTs, it gets two.
    if (stopbits_ == TStopbits::sb10)
        tio.c_cflag &= ~CSTOPB;
    else
        tio.c_cflag |= CSTOPB;
    tio.c_cc[VSTART] = static_cast<cc_t>(eventChars_.XonChar());
    tio.c_cc[VSTOP] = static_cast<cc_t>(eventChars_.XoffChar());
    tio.c_cc[VEOF] = static_cast<cc_t>(eventChars_.EofChar());
    // Both limits are a quarter of the read buffer: 4096 gives 1024.
    xonLimit_ = xoffLimit_ = readBufSize_ / 4;
    setFlowControl(tio, flowControl_);
    setOptions(tio, options_);
    const int rate = baudrateValue(baudRate_);
    const speed_t speed = standardSpeed(rate);
    if (speed != B0)
        ::cfsetspeed(&tio, speed);
    // TCSANOW makes the change take effect at once, without waiting for pending output.
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0)
        throw ECommError(CommText::LineSettings, errno);
    // Comes after tcsetattr, which writes the speed contained in tio and would replace a custom
    // rate set earlier.
    if (speed == B0 && !setCustomBaudrate(fd_, rate))
        throw ECommError(CommText::LineSettings, errno);
    // Without flow control neither DTR nor RTS is driven until SetDtrLine.
    if (flowControl_ == TFlowControl::fcNone && !modemLines(fd_, TIOCMBIC, TIOCM_DTR | TIOCM_RTS))
        throw ECommError(CommText::LineSettings, errno);
}

void TCustomComm::closeHandle() {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

void TCustomComm::Close() {
    if (!IsOpen())
        return;
    // Stopping the watcher flushes the device and ends its use of fd_. If the descriptor were
    // closed first, its number could already belong to another file.
    watcher_->StopWatching();
    watcher_.reset();
    closeHandle();
}

// The time limit covers the whole buffer, not each partial write. Returns count on success and -1
// on timeout, even if some bytes have gone out; other failures throw. ioLock_ is shared with
// ReadBytes, so a read may wait for a write in progress.
int TCustomComm::WriteBytes(const void* buffer, int count) {
    std::lock_guard lock(ioLock_);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeout_);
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
        // Reached when the driver's queue is full or a signal interrupted the write. A poll that
        // fails is simply followed by another write.
        pollfd out{fd_, POLLOUT, 0};
        if (::poll(&out, 1, remainingMs(deadline)) == 0) {
            ::tcflush(fd_, TCOFLUSH); // cancel what is still pending
            return -1;
        }
    }
    return written;
}

// Returns what is there now, which may be only part of a reply, and 0 if nothing waits; the caller
// has to collect the rest. A hang-up throws, so it cannot be mistaken for silence.
int TCustomComm::ReadBytes(void* buffer, int count) {
    std::lock_guard lock(ioLock_);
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

int TCustomComm::QueuedInputCount() {
    if (!IsOpen())
        return -1;
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) != 0)
        throw ECommError(CommText::ReadError, errno);
    return count;
}

// Poll also returns for a hang-up or an error, so true does not guarantee data: the ReadBytes that
// follows may throw. After a signal the wait starts again with the full timeout and can last
// longer than asked.
bool TCustomComm::WaitForInput(int timeoutMs) {
    if (!IsOpen())
        return false;
    pollfd in{fd_, POLLIN, 0};
    int n;
    do
        n = ::poll(&in, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

void TCustomComm::ClearInput() {
    if (IsOpen())
        ::tcflush(fd_, TCIFLUSH);
}

void TCustomComm::ClearOutput() {
    if (IsOpen())
        ::tcflush(fd_, TCOFLUSH);
}

void TCustomComm::SetDtrLine(bool on) {
    if (!IsOpen())
        throw ECommError(CommText::NotOpen, -1);
    // TIOCMBIS and TIOCMBIC change only the named line, so RTS keeps its state.
    if (!modemLines(fd_, on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR))
        throw ECommError(CommText::Escape, errno);
}

// Only these two events are tested because waitForDeviceEvent reports no others.
bool TCustomComm::hasHandlerFor(TCommEventTypes mask) const {
    using E = TCommEventType;
    return (mask.contains(E::evRxChar) && OnRxChar) || (mask.contains(E::evError) && OnError);
}

// Runs DispatchEvents in the application's main thread and lets the watcher wait for it. With no
// handler for these events, or no application object, there is nothing to wait for.
std::shared_ptr<THandOverSignal> TCustomComm::handOverEvents(TCommEventTypes mask) {
    if (!hasHandlerFor(mask))
        return nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Without an application object the handlers run in the watcher's own thread.
        DispatchEvents(mask);
        return nullptr;
    }
    // Shared by the watcher and the queued call, as either may finish first: a watcher told to end
    // stops waiting, and the call still sets a live signal later.
    auto done = std::make_shared<THandOverSignal>();
    QMetaObject::invokeMethod(
        app,
        [port = QPointer<TCustomComm>(this), mask, done] {
            // The port may have been destroyed between queuing and running; the QPointer is then
            // null. The signal is set in both cases.
            if (port)
                port->DispatchEvents(mask);
            done->Set();
        },
        Qt::QueuedConnection);
    return done;
}

void TCustomComm::DispatchEvents(TCommEventTypes mask) {
    using E = TCommEventType;
    int queued = 0;
    // Counted at the time of dispatch, not of the event. The port may have been closed since then,
    // which leaves 0.
    if (IsOpen() && ::ioctl(fd_, FIONREAD, &queued) != 0)
        queued = 0;
    const int errors = 0; // a tty keeps no sticky line-error flags to read and clear
    const std::pair<E, const std::function<void(TCustomComm*)>*> plain[] = {
        {E::evBreak, &OnBreak}, {E::evCts, &OnCts}, {E::evDsr, &OnDsr}};
    for (const auto& [event, handler] : plain)
        if (mask.contains(event) && *handler)
            (*handler)(this);
    if (mask.contains(E::evError) && OnError)
        OnError(this, errors);
    if (mask.contains(E::evRing) && OnRing)
        OnRing(this);
    if (mask.contains(E::evRlsd) && OnRlsd)
        OnRlsd(this);
    // Skipped when the characters have been read in the meantime, so the handler gets a count
    // above 0.
    if (mask.contains(E::evRxChar) && OnRxChar && queued > 0)
        OnRxChar(this, queued);
    if (mask.contains(E::evRxFlag) && OnRxFlag)
        OnRxFlag(this);
    if (mask.contains(E::evTxEmpty) && OnTxEmpty)
        OnTxEmpty(this);
}

// ---- property setters ----

void TCustomComm::SetDeviceName(const QString& name) {
    // The comparison comes before EnsureClosed, so setting the present name again is accepted on
    // an open port; the setters below do the same.
    if (name == deviceName_)
        return;
    EnsureClosed();
    deviceName_ = name;
}

void TCustomComm::SetDeviceFolder(const QString& folder) {
    if (folder == deviceFolder_)
        return;
    EnsureClosed();
    deviceFolder_ = folder;
}

void TCustomComm::SetMonitorEvents(TCommEventTypes events) {
    if (events == monitorEvents_)
        return;
    EnsureClosed();
    monitorEvents_ = events;
}

void TCustomComm::SetReadBufSize(int size) {
    if (size == readBufSize_)
        return;
    EnsureClosed();
    readBufSize_ = size;
}

void TCustomComm::SetWriteBufSize(int size) {
    if (size == writeBufSize_)
        return;
    EnsureClosed();
    writeBufSize_ = size;
}

namespace {
// Stores value and re-applies the line settings when it changed.
template <typename T> void storeAndApply(T& field, T value, TCustomComm& port) {
    if (field == value)
        return;
    // Stored first, because ApplyLineSettings reads the new value from the field.
    field = value;
    port.ApplyLineSettings();
}
} // namespace

void TCustomComm::SetBaudRate(TBaudrate rate) {
    storeAndApply(baudRate_, rate, *this);
}
void TCustomComm::SetParity(TParity parity) {
    storeAndApply(parity_, parity, *this);
}
void TCustomComm::SetStopbits(TStopbits stopbits) {
    storeAndApply(stopbits_, stopbits, *this);
}
void TCustomComm::SetDatabits(TDatabits databits) {
    storeAndApply(databits_, databits, *this);
}
void TCustomComm::SetOptions(TCommOptions options) {
    storeAndApply(options_, options, *this);
}
void TCustomComm::SetFlowControl(TFlowControl flow) {
    storeAndApply(flowControl_, flow, *this);
}

} // namespace SerUpdate
