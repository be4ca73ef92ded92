/*
 * Plays a boot loader on the master side of a pseudo-terminal. One thread, run(), polls the master
 * and two event descriptors, one to stop it and one to wake it. Bytes it reads are cut into frames
 * at the carriage return, then answer chooses a reply from the memory image and the queued faults,
 * and send writes it at the pace of a line. Callers on other threads share the image, the queue
 * and the settings with it under mutex_, which is not recursive, so a method that holds it must
 * not call another that locks.
 */
#include "BootSimulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace BootSim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPacingChunk = 16;

// Whether a read uses up a turn of this fault. The three refused here alter an acknowledgement,
// which a read does not get, so they wait for a write.
bool appliesToRead(Fault f) {
    return f != Fault::SplitAck && f != Fault::GarbledAck && f != Fault::AckText;
}

// Silence, TrailingChars, Vanish and LateTail are accepted for reads too and hit whichever kind of
// frame comes first.
bool appliesToWrite(Fault f) {
    return f == Fault::Silence || f == Fault::TrailingChars || f == Fault::Vanish ||
           f == Fault::SplitAck || f == Fault::GarbledAck || f == Fault::LateTail ||
           f == Fault::AckText;
}

} // namespace

BootSimulator::BootSimulator() : memory_(kMemorySize, 0xFF) {
    std::fill_n(memory_.begin() + kProtectionAddress, 4, 0x00);
}

BootSimulator::~BootSimulator() {
    Stop();
}

void BootSimulator::Start() {
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0 || ::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    char name[128];
    if (::ptsname_r(masterFd_, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    slavePath_ = name;
    // Holding the slave open keeps the master from reporting a hang-up between the updater's
    // opens; raw mode so nothing is echoed before the updater sets its own line settings.
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    ::tcgetattr(slaveFd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slaveFd_, TCSANOW, &tio);
    ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
    // Both event descriptors must exist before the thread starts, because run() reads their
    // numbers without the lock.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

// The thread is joined before anything is closed, since it may be polling these descriptors. A
// second call finds nothing left to do. The frame hook runs on that thread and must not call this.
void BootSimulator::Stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    closeMaster();
    for (int* fd : {&stopFd_, &wakeFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool BootSimulator::ReleaseAbandonedExclusive() {
    std::lock_guard lock(mutex_);
    int exclusive = 0;
    if (slaveFd_ < 0 || ::ioctl(slaveFd_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0)
        return false;
    // Our own descriptor is an open of its own: its flock conflicts with any client's.
    if (::flock(slaveFd_, LOCK_EX | LOCK_NB) != 0)
        return false; // a client holds the terminal: its exclusive mode is its own
    // Cleared while our flock is still held, so that no client can take the lock and set its own
    // mode just before this wipes it.
    const bool cleared = ::ioctl(slaveFd_, TIOCNXCL) == 0;
    ::flock(slaveFd_, LOCK_UN);
    return cleared;
}

void BootSimulator::closeMaster() {
    std::lock_guard lock(mutex_);
    if (masterFd_ >= 0)
        ::close(masterFd_);
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    masterFd_ = slaveFd_ = -1;
}

// A descriptor closed while another thread polls it stays open until that poll returns, so the
// terminal would not hang up; the simulator's own thread closes the master instead.
void BootSimulator::Vanish() {
    if (!thread_.joinable()) {
        closeMaster();
        return;
    }
    vanishRequested_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    // The thread may be asleep in a paced reply and see the request only afterwards; two seconds
    // bound the wait.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (vanishRequested_ && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BootSimulator::SetPacing(int bitsPerSecond) {
    std::lock_guard lock(mutex_);
    bitsPerSecond_ = bitsPerSecond;
}

void BootSimulator::SetProtectionWord(std::uint32_t word) {
    const std::uint8_t bytes[4] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16),
                                   std::uint8_t(word >> 8), std::uint8_t(word)};
    SetMemory(kProtectionAddress, bytes);
}

// Plans are used strictly in the order queued. With SplitAck ahead of CorruptReadBack, reads are
// answered unharmed until a write has used up the first plan.
void BootSimulator::InjectFault(const FaultPlan& plan) {
    std::lock_guard lock(mutex_);
    faults_.push_back(plan);
}

std::vector<std::uint8_t> BootSimulator::Memory(std::uint32_t address, std::uint32_t size) const {
    std::lock_guard lock(mutex_);
    return {memory_.begin() + address, memory_.begin() + address + size};
}

void BootSimulator::SetMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    std::copy(bytes.begin(), bytes.end(), memory_.begin() + address);
}

std::vector<std::string> BootSimulator::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::size_t BootSimulator::FrameCount() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

void BootSimulator::SetBootTime(std::chrono::milliseconds bootTime) {
    {
        std::lock_guard lock(mutex_);
        bootTime_ = bootTime;
        listensFrom_.reset();
    }
    // The thread may be blocked in poll without a time limit; waking it makes it go round again
    // and choose the 1 ms limit. Before Start there is no thread to wake.
    if (wakeFd_ >= 0) { // the thread looks for the port's taker from now on
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
}

int BootSimulator::UnheardFrames() const {
    std::lock_guard lock(mutex_);
    return unheardFrames_;
}

int BootSimulator::ChecksumErrors() const {
    std::lock_guard lock(mutex_);
    return checksumErrors_;
}

void BootSimulator::run() {
    char buffer[4096];
    for (;;) {
        int master;
        {
            std::lock_guard lock(mutex_);
            // The copy stays valid for the whole round: while the thread lives, it alone closes
            // the master.
            master = masterFd_;
        }
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {master, POLLIN, 0}};
        const int nfds = master >= 0 ? 3 : 2;
        // Until the port is taken, look for its exclusive mode every millisecond.
        bool awaitingTaker;
        {
            std::lock_guard lock(mutex_);
            awaitingTaker = bootTime_ && !listensFrom_;
        }
        const int timeoutMs = awaitingTaker ? 1 : -1;
        if (::poll(fds, nfds_t(nfds), timeoutMs) < 0 && errno != EINTR)
            return;
        // Done before input is read, so that a frame found in this round is judged by an
        // up-to-date listensFrom_.
        bootWhenTaken();
        if (fds[0].revents & POLLIN)
            return;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto r = ::read(wakeFd_, &count, sizeof count);
            if (vanishRequested_.exchange(false))
                closeMaster();
            continue;
        }
        if (nfds < 3 || !(fds[2].revents & POLLIN))
            continue;
        // Taken once for the whole read: answering a frame can sleep, and later frames in the
        // buffer are still judged by when they came.
        const auto at = Clock::now();
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            handleInput(buffer, std::size_t(n), at);
    }
}

// The first sighting fixes the start. With a boot time of 300 ms and the exclusive mode seen at t,
// frames are heard from t + 300 ms on.
void BootSimulator::bootWhenTaken() {
    std::lock_guard lock(mutex_);
    if (!bootTime_ || listensFrom_)
        return;
    int exclusive = 0;
    if (slaveFd_ >= 0 && ::ioctl(slaveFd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        listensFrom_ = Clock::now() + *bootTime_;
}

bool BootSimulator::listening(Clock::time_point at) {
    std::lock_guard lock(mutex_);
    if (!bootTime_ || (listensFrom_ && at >= *listensFrom_))
        return true;
    ++unheardFrames_;
    return false;
}

void BootSimulator::handleInput(const char* data, std::size_t size, Clock::time_point at) {
    for (std::size_t i = 0; i < size; ++i) {
        if (pending_.empty())
            frameStart_ = at;
        if (data[i] != '\r') {
            pending_ += data[i];
            continue;
        }
        std::string frame;
        frame.swap(pending_);
        // Called without the lock, so the hook may use Memory or InjectFault; a fault it queues
        // can still hit this very frame.
        if (frameHook_)
            frameHook_(frame);
        int rate;
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
            rate = bitsPerSecond_;
        }
        if (!listening(at))
            continue;
        // The frame took its own time on the line before the device could answer.
        const auto lineFree =
            rate > 0 ? frameStart_ + std::chrono::microseconds(std::int64_t(frame.size() + 1) *
                                                               10'000'000 / rate)
                     : Clock::now();
        // At 9600 bit/s a frame of 9 characters and its carriage return end 10 × 10,000,000 / 9600
        // = 10416 µs after frameStart_, and send waits until then.
        send(answer(frame), lineFree);
    }
}

// With Skip 2 and Times 1, two matching frames bring Skip to 0, the third is hit and the plan
// leaves the queue. Times 0 also hits once, as the count is tested after the hit. The result is a
// copy because the pop destroys the plan.
std::optional<FaultPlan> BootSimulator::faultFor(bool isRead) {
    std::lock_guard lock(mutex_);
    if (faults_.empty())
        return std::nullopt;
    FaultPlan& plan = faults_.front();
    if (isRead ? !appliesToRead(plan.Kind) : !appliesToWrite(plan.Kind))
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

// A frame that fits neither form gets an empty reply, which send turns into silence. The last
// block accepted starts at 0x03FF80, since 0x03FF80 + 0x80 equals kMemorySize.
BootSimulator::Reply BootSimulator::answer(const std::string& frame) {
    const auto header = SerUpdate::parseFrameHeader(frame);
    if (!header || header->Length != SerUpdate::kBlockSize ||
        header->Address + std::uint32_t(header->Length) > kMemorySize)
        return {};
    if (header->Command == SerUpdate::kReadCommand &&
        frame.size() == std::size_t(SerUpdate::kReadFrameLength - 1))
        return answerRead(header->Address);
    if (header->Command == SerUpdate::kWriteCommand &&
        frame.size() == std::size_t(SerUpdate::kWriteFrameLength - 1))
        return answerWrite(frame, header->Address);
    return {};
}

BootSimulator::Reply BootSimulator::answerRead(std::uint32_t address) {
    const auto fault = faultFor(true);
    // A copy, so a corrupted reply leaves the memory as it was. An FF at offset 5 goes out as A5,
    // and the XOR matches because it is computed afterwards.
    std::vector<std::uint8_t> block = Memory(address, SerUpdate::kBlockSize);
    if (fault && fault->Kind == Fault::CorruptReadBack)
        block[5] ^= 0x5A;
    std::string text =
        SerUpdate::buildDataReply(block, fault && fault->Kind == Fault::LowerCaseHex);
    if (!fault)
        return {text};
    switch (fault->Kind) {
    case Fault::Silence:
        return {};
    case Fault::WrongChecksum: // the XOR with its lowest bit flipped
        text.replace(text.size() - 2, 2,
                     SerUpdate::hexNumber(SerUpdate::dataXor(block) ^ 0x01u, 2));
        return {text};
    case Fault::TrailingChars:
        return {text + "\r\n"};
    case Fault::LateTail:
        return {text, "\r\n", fault->Pause};
    case Fault::EmptyBlock:
        return {emptyBlockReply()};
    case Fault::Vanish:
        return Reply::vanish();
    default:
        return {text};
    }
}

BootSimulator::Reply BootSimulator::answerWrite(const std::string& frame, std::uint32_t address) {
    const auto fault = faultFor(false);
    // Vanish and Silence return before the data is parsed, so the block is not stored.
    if (fault && fault->Kind == Fault::Vanish)
        return Reply::vanish();
    if (fault && fault->Kind == Fault::Silence)
        return {};
    const auto data = SerUpdate::parseFrameData(frame, SerUpdate::kBlockSize);
    if (data.Status == SerUpdate::TFrameDataStatus::WrongChecksum) {
        std::lock_guard lock(mutex_);
        ++checksumErrors_;
    }
    if (data.Status != SerUpdate::TFrameDataStatus::Ok)
        return {std::string(SerUpdate::kErrorReply)};
    // Stored before the remaining faults are applied: they spoil the answer to a write that did
    // take place.
    SetMemory(address, data.Bytes);
    const std::string ack(kAck);
    if (!fault)
        return {ack};
    switch (fault->Kind) {
    case Fault::SplitAck:
        return {ack.substr(0, 4), ack.substr(4), fault->Pause};
    case Fault::GarbledAck:
        return {"\r\n>O,K.\r\n"};
    case Fault::AckText:
        // With an empty Text nothing is sent, though the block is stored.
        return {fault->Text};
    case Fault::TrailingChars:
        return {ack + "XYZ"};
    case Fault::LateTail:
        return {ack, "\r\n", fault->Pause};
    default:
        return {ack};
    }
}

void BootSimulator::send(const Reply& reply, Clock::time_point lineFree) {
    if (reply.Vanish) {
        closeMaster();
        return;
    }
    if (reply.Text.empty())
        return;
    std::this_thread::sleep_until(lineFree);
    pacedWrite(reply.Text, Clock::now());
    if (reply.Tail.empty())
        return;
    // Counted from the end of the first part, since a paced pacedWrite returns when its last bit
    // is due.
    std::this_thread::sleep_for(reply.Pause);
    pacedWrite(reply.Tail, Clock::now());
}

// Writes text in small pieces, each not before the line could have carried the ones before it.
void BootSimulator::pacedWrite(std::string_view text, Clock::time_point start) {
    int rate;
    {
        std::lock_guard lock(mutex_);
        rate = bitsPerSecond_;
    }
    const std::size_t chunk = rate > 0 ? kPacingChunk : text.size();
    for (std::size_t sent = 0; sent < text.size(); sent += chunk) {
        // Due times are reckoned from start, not from the piece before, so late wake-ups do not
        // add up. At 115200 bit/s the third piece is due after 32 × 10,000,000 / 115200 = 2777 µs.
        if (rate > 0)
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(std::int64_t(sent) * 10'000'000 / rate));
        const auto piece = text.substr(sent, chunk);
        std::lock_guard lock(mutex_); // Vanish may close the master from another thread
        // The master is non-blocking: a full terminal buffer counts as a failed write and ends the
        // reply here.
        if (masterFd_ < 0 || ::write(masterFd_, piece.data(), piece.size()) < 0)
            return;
    }
    if (rate > 0) // the last piece is on the line until its last bit
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(std::int64_t(text.size()) * 10'000'000 / rate));
}

} // namespace BootSim
