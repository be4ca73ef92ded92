/*
 * Plays a boot loader over TCP or UDP on the loopback interface. One thread, run(), polls the
 * sockets and hands input to handleStream or handleDatagram; both pass each frame to answer, which
 * works on the memory image, and then add the disturbances of their link, such as stale replies,
 * loss or a dropped connection. A second UDP port stands for the running application, which can
 * hand over to the boot loader. Settings and records are shared with callers under mutex_; the
 * client socket belongs to the thread until Stop has joined it.
 */
#include "NetBootSimulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BootSim {

namespace {

using SerUpdate::kFrameHeaderLength;
using SerUpdate::kReplyPrefixLength;

// Takes numeric IPv4 addresses whose first octet is 127 and throws for the rest, host names
// included. The address is stored in network order, so it is turned round before the top octet is
// compared.
sockaddr_in endpoint(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);
    if ((ntohl(a.sin_addr.s_addr) >> 24) != 127)
        throw std::runtime_error("the simulator listens on loopback only: " + address);
    return a;
}

// With port 0 the system chooses a free port, and getsockname then puts the real number into port
// for the caller to pass on.
int boundSocket(int type, const sockaddr_in& at, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        throw std::runtime_error("cannot bind the simulator: " + std::string(std::strerror(errno)));
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port = ntohs(bound.sin_port);
    return fd;
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

NetBootSimulator::NetBootSimulator(MemoryMap map) : map_(map), memory_(map.Size, 0xFF) {
    std::fill_n(memory_.begin() + map.ProtectionAddress, 4, 0x00);
}

NetBootSimulator::~NetBootSimulator() {
    Stop();
}

// applicationPort is used for UDP alone; TCP opens a single listening socket. The thread starts
// last, since it reads link_ and the descriptors without the lock.
void NetBootSimulator::Start(Link link, const std::string& address, std::uint16_t port,
                             std::uint16_t applicationPort) {
    link_ = link;
    if (link == Link::Tcp) {
        listenFd_ = boundSocket(SOCK_STREAM, endpoint(address, port), port_);
        ::listen(listenFd_, 4);
    } else {
        udpFd_ = boundSocket(SOCK_DGRAM, endpoint(address, port), port_);
        appFd_ = boundSocket(SOCK_DGRAM, endpoint(address, applicationPort), applicationPort_);
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

// Joined first, because the thread polls these sockets and closes clientFd_ itself. closeFd leaves
// -1 behind, so a second call does nothing.
void NetBootSimulator::Stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&listenFd_, &clientFd_, &udpFd_, &appFd_, &stopFd_})
        closeFd(*fd);
}

void NetBootSimulator::SetProtectionWord(std::uint32_t word) {
    const std::uint8_t bytes[4] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16),
                                   std::uint8_t(word >> 8), std::uint8_t(word)};
    SetMemory(map_.ProtectionAddress, bytes);
}

// The front plan keeps its place until it has been used up, and those behind it wait.
void NetBootSimulator::InjectFault(const FaultPlan& plan) {
    std::lock_guard lock(mutex_);
    faults_.push_back(plan);
}

// share is a probability from 0 to 1. Seeding anew makes the same run of datagrams lose the same
// ones again.
void NetBootSimulator::SetLoss(double share, std::uint32_t seed) {
    std::lock_guard lock(mutex_);
    loss_ = share;
    random_.seed(seed);
}

void NetBootSimulator::SetStaleEvery(int n) {
    std::lock_guard lock(mutex_);
    staleEvery_ = n;
}

// Lets skip frames pass and then drops at each of the next times frames. With 2 and 2, frames 1
// and 2 are answered and frames 3 and 4 each end their connection.
void NetBootSimulator::DropConnection(int skip, int times) {
    std::lock_guard lock(mutex_);
    dropSkip_ = skip;
    dropTimes_ = times;
}

void NetBootSimulator::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void NetBootSimulator::SetServiceTime(std::chrono::microseconds perRequest) {
    std::lock_guard lock(mutex_);
    serviceTime_ = perRequest;
}

// Allows the unit to have an application but does not start it; SetRunningApplication or the
// go-to-application command does that.
void NetBootSimulator::SetApplicationMode(std::chrono::milliseconds bootDelay) {
    std::lock_guard lock(mutex_);
    applicationMode_ = true;
    bootDelay_ = bootDelay;
}

// Has no effect with true unless SetApplicationMode was called before. Either way a switch to the
// boot loader that was under way is forgotten.
void NetBootSimulator::SetRunningApplication(bool running) {
    std::lock_guard lock(mutex_);
    inApplication_ = applicationMode_ && running;
    bootAt_.reset();
}

// The flag changes when a frame reaches applicationRunning, not when the delay runs out, so this
// can still be true after the delay until the boot port hears something.
bool NetBootSimulator::RunningApplication() const {
    std::lock_guard lock(mutex_);
    return inApplication_;
}

// The caller keeps address + size within the memory of the map; the result is a copy.
std::vector<std::uint8_t> NetBootSimulator::Memory(std::uint32_t address,
                                                   std::uint32_t size) const {
    std::lock_guard lock(mutex_);
    return {memory_.begin() + address, memory_.begin() + address + size};
}

void NetBootSimulator::SetMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    std::copy(bytes.begin(), bytes.end(), memory_.begin() + address);
}

std::vector<std::string> NetBootSimulator::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<std::string> NetBootSimulator::ApplicationFrames() const {
    std::lock_guard lock(mutex_);
    return appFrames_;
}

int NetBootSimulator::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

int NetBootSimulator::LostDatagrams() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

std::chrono::microseconds NetBootSimulator::ServiceTimeSpent() const {
    std::lock_guard lock(mutex_);
    return serviceSpent_;
}

void NetBootSimulator::run() {
    char buffer[4096];
    for (;;) {
        pollfd fds[4] = {{stopFd_, POLLIN, 0}};
        nfds_t count = 1;
        // TCP serves one client at a time: while one is connected the listener is not polled, and
        // a second waits in the backlog until the first is closed.
        const int watched[3] = {
            link_ == Link::Tcp ? (clientFd_ >= 0 ? clientFd_ : listenFd_) : udpFd_, appFd_, -1};
        for (int fd : watched)
            if (fd >= 0)
                fds[count++] = {fd, POLLIN, 0};
        if (::poll(fds, count, -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        for (nfds_t i = 1; i < count; ++i) {
            // A hang-up or error counts as input, so that the recv below reports it and the client
            // is closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int fd = fds[i].fd;
            if (fd == listenFd_) {
                clientFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                const int on = 1;
                ::setsockopt(clientFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                std::lock_guard lock(mutex_);
                ++connections_;
                // Half a frame from an earlier connection must not be joined to the first frame of
                // this one.
                pending_.clear();
            } else if (fd == clientFd_) {
                const ssize_t n = ::recv(clientFd_, buffer, sizeof buffer, 0);
                if (n <= 0)
                    closeClient();
                else
                    handleStream(buffer, std::size_t(n));
            } else {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n <= 0)
                    continue;
                // Without its carriage return for the application port, which also accepts a frame
                // that has none. The boot port gets the raw bytes, because handleDatagram insists
                // on one.
                std::string text(buffer, std::size_t(n));
                if (!text.empty() && text.back() == '\r')
                    text.pop_back();
                if (fd == appFd_) {
                    goToBootLater(text);
                } else {
                    handleDatagram(buffer, std::size_t(n), &from, length);
                }
            }
        }
    }
}

// The application hears 09 on its port and hands over to the boot loader after a while.
void NetBootSimulator::goToBootLater(const std::string& frame) {
    std::lock_guard lock(mutex_);
    appFrames_.push_back(frame);
    // A second 09 during the delay does not push the switch further back, since bootAt_ is set
    // already. The length test comes first so that the command characters exist.
    if (inApplication_ && !bootAt_ && frame.size() >= std::size_t(kFrameHeaderLength) &&
        frame.substr(8, 2) == SerUpdate::kGoToBootCommand)
        bootAt_ = std::chrono::steady_clock::now() + bootDelay_;
}

// Whether the application runs now, so that the boot port stays silent; the boot loader takes
// over once the delay after a 09 has passed.
bool NetBootSimulator::applicationRunning() {
    std::lock_guard lock(mutex_);
    if (inApplication_ && bootAt_ && std::chrono::steady_clock::now() >= *bootAt_) {
        inApplication_ = false;
        bootAt_.reset();
    }
    return inApplication_;
}

// With clientFd_ at -1, run watches the listener again and the loop in handleStream ends.
void NetBootSimulator::closeClient() {
    closeFd(clientFd_);
    std::lock_guard lock(mutex_);
    pending_.clear();
}

bool NetBootSimulator::lose() {
    std::lock_guard lock(mutex_);
    // With a share of 0.25 a draw of 0.20 is a loss and one of 0.25 is not. Without loss no number
    // is drawn.
    if (loss_ <= 0 || std::uniform_real_distribution<double>(0, 1)(random_) >= loss_)
        return false;
    ++lost_;
    return true;
}

void NetBootSimulator::serviceDelay() {
    std::chrono::microseconds delay;
    {
        std::lock_guard lock(mutex_);
        delay = serviceTime_;
        serviceSpent_ += delay;
    }
    // Sleeps without the lock so that callers are not held up. The thread itself is, so further
    // requests queue in the socket as they would at a busy device.
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
}

void NetBootSimulator::sendStream(const std::string& text) {
    // MSG_NOSIGNAL turns a write to a client that has gone into an error instead of a SIGPIPE,
    // which would end the program.
    if (clientFd_ >= 0 && !text.empty())
        ::send(clientFd_, text.data(), text.size(), MSG_NOSIGNAL);
}

void NetBootSimulator::handleStream(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && clientFd_ >= 0; ++i) {
        if (data[i] != '\r') {
            pending_ += data[i];
            continue;
        }
        std::string frame;
        frame.swap(pending_);
        bool drop = false;
        const std::string reply = answer(frame, drop);
        // The rest of the buffer is discarded with the connection, as its frames belonged to that
        // client.
        if (drop) {
            closeClient();
            return;
        }
        serviceDelay();
        std::string text = reply;
        {
            std::lock_guard lock(mutex_);
            // Replies are counted while the setting is on; with 3, the third, sixth and ninth are
            // chosen. An acknowledgement can be chosen too, but it is too short for the next test
            // and goes out unchanged.
            const bool stale = staleEvery_ > 0 && !reply.empty() && ++replies_ % staleEvery_ == 0;
            if (stale && reply.size() > 100) { // a read: wrong data, its checksum unchanged
                std::string wrong = reply;
                wrong[0] = wrong[0] == '0' ? '1' : '0';
                // The wrong reply goes ahead of the right one in the same send, so the client
                // finds two answers to one request.
                text = wrong + reply;
            }
        }
        // A late tail travels in a write of its own, after the pause.
        const auto tailAt = text.find('\x1F');
        if (tailAt != std::string::npos) {
            const auto pause = std::chrono::milliseconds(text[tailAt + 1]);
            sendStream(text.substr(0, tailAt));
            std::this_thread::sleep_for(pause);
            sendStream("\r\n");
        } else {
            sendStream(text);
        }
    }
}

void NetBootSimulator::handleDatagram(const char* data, std::size_t size, const void* from,
                                      unsigned fromLength) {
    // A request lost here does not reach answer, so Frames does not show it; LostDatagrams does.
    if (lose())
        return;
    std::string frame(data, size);
    if (frame.empty() || frame.back() != '\r')
        return;
    frame.pop_back();
    bool drop = false;
    std::string reply = answer(frame, drop);
    if (reply.empty())
        return;
    serviceDelay();
    const auto send = [&](const std::string& text) {
        ::sendto(udpFd_, text.data(), text.size(), 0, static_cast<const sockaddr*>(from),
                 socklen_t(fromLength));
    };
    std::string tail;
    if (const auto tailAt = reply.find('\x1F'); tailAt != std::string::npos) {
        // Datagram replies begin with the first kReplyPrefixLength characters of their request,
        // the tail included. The pause is not waited for on this link.
        tail = frame.substr(0, kReplyPrefixLength) + "\r\n";
        reply.resize(tailAt);
    }
    std::string stale;
    {
        std::lock_guard lock(mutex_);
        // The stale reply carries the prefix of the frame answered before, so the first answer of
        // all has none. Its first character after the prefix is changed to make it differ from the
        // true reply.
        if (staleEvery_ > 0 && ++replies_ % staleEvery_ == 0 &&
            previousFrame_.size() >= kReplyPrefixLength) {
            stale = previousFrame_.substr(0, kReplyPrefixLength) + reply;
            stale[kReplyPrefixLength] = stale[kReplyPrefixLength] == '0' ? '1' : '0';
        }
        previousFrame_ = frame;
    }
    if (!stale.empty())
        send(stale);
    // A second draw, for the way back: the request has been carried out, so a write may be stored
    // although its acknowledgement is lost.
    if (!lose())
        send(frame.substr(0, kReplyPrefixLength) + reply);
    if (!tail.empty())
        send(tail);
}

// Counts Skip down on matching frames, then Times on hits. The plan is copied before the pop,
// which destroys it.
std::optional<FaultPlan> NetBootSimulator::faultFor(bool isRead) {
    std::lock_guard lock(mutex_);
    if (faults_.empty())
        return std::nullopt;
    FaultPlan& plan = faults_.front();
    const Fault k = plan.Kind;
    const bool applies = isRead ? k != Fault::GarbledAck && k != Fault::SplitAck
                                : k == Fault::Silence || k == Fault::GarbledAck ||
                                      k == Fault::TrailingChars || k == Fault::LateTail;
    if (!applies)
        return std::nullopt;
    if (plan.Skip > 0) {
        --plan.Skip;
        return std::nullopt;
    }
    FaultPlan hit = plan;
    if (--plan.Times <= 0)
        faults_.pop_front();
    return hit;
}

// The reply to one frame, empty for none. A late tail is marked by the character 0x1F and its
// pause in milliseconds. drop: close the connection instead.
std::string NetBootSimulator::answer(const std::string& frame, bool& drop) {
    if (frameHook_)
        frameHook_(frame);
    {
        std::lock_guard lock(mutex_);
        // Recorded before the drop, silence and application tests, so Frames also lists frames
        // that got no answer.
        frames_.push_back(frame);
        if (dropSkip_ >= 0 && dropTimes_ > 0 && dropSkip_-- == 0) {
            drop = true;
            // Zero makes the very next frame drop as well; -1 switches the dropping off once its
            // turns are used up.
            dropSkip_ = --dropTimes_ > 0 ? 0 : -1;
            return {};
        }
        if (silent_)
            return {};
    }
    if (applicationRunning())
        return {};
    const auto header = SerUpdate::parseFrameHeader(frame);
    if (!header)
        return {};
    const std::string& command = header->Command;
    const std::uint32_t address = header->Address;
    const auto length = std::uint32_t(header->Length);
    const bool headerOnly = frame.size() == std::size_t(kFrameHeaderLength);
    const std::string ack(kAck);
    const std::string error(SerUpdate::kErrorReply);
    // The old hardware's boot loader knows writing and reading only.
    if (link_ == Link::Tcp && map_.Size == kOldHardware.Size &&
        (command == SerUpdate::kGoToApplicationCommand || command == SerUpdate::kCheckWordCommand))
        return error;
    const bool wholeBlock = length == SerUpdate::kBlockSize && address + length <= map_.Size;
    // faultFor is called after the command has matched, so other commands do not use up a fault.
    if (command == SerUpdate::kReadCommand && headerOnly && wholeBlock)
        return answerRead(address, faultFor(true));
    if (command == SerUpdate::kWriteCommand && wholeBlock)
        return answerWrite(frame, address, faultFor(false));
    // For an erase the length counts blocks, not bytes: 4 clears 4 × 128 = 512 bytes to FF, and
    // the whole range must fit the memory.
    if (command == SerUpdate::kEraseCommand && headerOnly &&
        address + length * SerUpdate::kBlockSize <= map_.Size) {
        std::lock_guard lock(mutex_);
        std::fill_n(memory_.begin() + address, length * SerUpdate::kBlockSize, 0xFF);
        return ack;
    }
    if (command == SerUpdate::kCheckWordCommand && length == 8 && address + 8 <= map_.Size) {
        const auto data = SerUpdate::parseFrameData(frame, 8);
        if (data.Status != SerUpdate::TFrameDataStatus::Ok)
            return error;
        SetMemory(address, data.Bytes);
        return ack;
    }
    if (command == SerUpdate::kGoToApplicationCommand && headerOnly) {
        std::lock_guard lock(mutex_);
        // The acknowledgement still goes out; from the next frame on the boot port is silent, but
        // only in application mode. Otherwise the boot loader goes on answering.
        inApplication_ = applicationMode_;
        bootAt_.reset();
        return ack;
    }
    return {};
}

std::string NetBootSimulator::answerRead(std::uint32_t address,
                                         const std::optional<FaultPlan>& fault) {
    std::vector<std::uint8_t> block = Memory(address, SerUpdate::kBlockSize);
    if (fault && fault->Kind == Fault::CorruptReadBack)
        block[5] ^= 0x5A;
    std::string text = SerUpdate::buildDataReply(block);
    if (!fault)
        return text;
    switch (fault->Kind) {
    case Fault::Silence:
        return {};
    case Fault::WrongChecksum:
        // Swapping 0 for 1 and anything else for 0 changes the last checksum digit whatever it
        // was.
        text.back() = text.back() == '0' ? '1' : '0';
        return text;
    case Fault::TrailingChars:
        return text + "\r\n";
    case Fault::LateTail:
        // The pause travels in one char, so values up to 127 ms arrive unchanged. handleStream
        // takes both characters off again before sending.
        return text + '\x1F' + char(fault->Pause.count());
    case Fault::EmptyBlock:
        return emptyBlockReply();
    default:
        return text;
    }
}

std::string NetBootSimulator::answerWrite(const std::string& frame, std::uint32_t address,
                                          const std::optional<FaultPlan>& fault) {
    if (fault && fault->Kind == Fault::Silence)
        return {};
    const auto block = SerUpdate::parseFrameData(frame, SerUpdate::kBlockSize);
    if (block.Status != SerUpdate::TFrameDataStatus::Ok)
        return std::string(SerUpdate::kErrorReply);
    // Stored before the other faults are applied, so a garbled or late answer still belongs to a
    // write that took place. Silence has returned earlier and leaves the memory alone.
    SetMemory(address, block.Bytes);
    const std::string ack(kAck);
    if (!fault)
        return ack;
    switch (fault->Kind) {
    case Fault::GarbledAck:
        return "\r\n>O,K.\r\n";
    case Fault::TrailingChars:
        return ack + "XYZ";
    case Fault::LateTail:
        return ack + '\x1F' + char(fault->Pause.count());
    default:
        return ack;
    }
}

} // namespace BootSim
