#include "arm_usb.h"

#include <algorithm>
#include <pthread.h>
#include <time.h>

namespace SerUpdate {

namespace {

using Clock = std::chrono::steady_clock;

int toMs(Clock::duration d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms > 0 ? int(ms) : 0;
}

} // namespace

Tarm_SER::Tarm_SER(std::string portName, TReplyLimits limits, std::string deviceFolder)
    : PortName(std::move(portName)), deviceFolder_(std::move(deviceFolder)), limits_(limits) {}

Tarm_SER::~Tarm_SER() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void Tarm_SER::Start() {
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

std::string Tarm_SER::PortError() const {
    std::lock_guard lock(mutex_);
    return portError_;
}

int Tarm_SER::PortErrorCode() const {
    std::lock_guard lock(mutex_);
    return portErrorCode_;
}

std::chrono::nanoseconds Tarm_SER::WorkerCpuTime() const {
    timespec ts{};
    const clockid_t clock = cpuClock_.load();
    if (clock == clockid_t(-1) || ::clock_gettime(clock, &ts) != 0)
        return {};
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// ---- start operations (caller's thread) ----

bool Tarm_SER::beginRequest(TMemoryArea area) {
    if (Request.load() != TRequest::Idle)
        return false;
    MemorySelect = 0;
    AreaStart = area.First;
    Address = area.First;
    Failed = false;
    Retries = 0;
    return true;
}

// Hands request to the thread; the parameters are set before.
void Tarm_SER::post(TRequest request) {
    std::lock_guard lock(mutex_);
    Request = request;
    requestCv_.notify_all();
}

int Tarm_SER::StartProtectionRead() {
    if (!beginRequest({kProtectionAddress, kProtectionAddress + kBlockSize - 1}))
        return kNotIdle;
    ProtectionWord = 0xFFFFFFFF;
    post(TRequest::ProtectionRead);
    return kStarted;
}

int Tarm_SER::beginRead(TMemoryArea area, std::uint32_t length) {
    if (!beginRequest(area))
        return kNotIdle;
    if (length > area.Size())
        return kTooLarge;
    AreaEnd = length > 0 ? area.First + length - 1 : area.Last;
    file_.reset();
    readBack_.clear();
    return kStarted;
}

int Tarm_SER::StartReadToFile(TMemoryArea area, std::uint32_t length) {
    if (const int begun = beginRead(area, length); begun != kStarted)
        return begun;
    file_ = createNewFile(FileName);
    if (!file_)
        return kFileError;
    post(TRequest::ReadToFile);
    return kStarted;
}

int Tarm_SER::StartReadToMemory(TMemoryArea area, std::uint32_t length) {
    if (const int begun = beginRead(area, length); begun != kStarted)
        return begun;
    readBack_.reserve(std::size_t(AreaEnd - AreaStart) + kBlockSize);
    post(TRequest::ReadToFile);
    return kStarted;
}

int Tarm_SER::StartWriteFromFile(TMemoryArea area, std::uint32_t& size) {
    if (Request.load() != TRequest::Idle)
        return kNotIdle;
    std::vector<std::uint8_t> bytes;
    switch (readInputFile(FileName, area.Size(), bytes)) {
    case TInputFileStatus::Ok:
    case TInputFileStatus::Empty:
        break;
    case TInputFileStatus::TooLarge:
        return kTooLarge;
    case TInputFileStatus::Missing:
    case TInputFileStatus::NotRegular:
        return kFileError;
    }
    size = std::uint32_t(bytes.size());
    return StartWriteBytes(area, std::move(bytes));
}

int Tarm_SER::StartWriteBytes(TMemoryArea area, std::vector<std::uint8_t> bytes) {
    if (bytes.size() > area.Size())
        return kTooLarge;
    if (!beginRequest(area))
        return kNotIdle;
    writeData_ = std::move(bytes);
    writeAt_ = 0;
    AreaEnd =
        area.First + std::uint32_t(writeData_.size()) - 1; // an empty file still sends one block
    Resend = false;
    post(TRequest::WriteFromFile);
    return kStarted;
}

bool Tarm_SER::WaitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idleCv_.wait_for(lock, timeout, [this] { return Request.load() == TRequest::Idle; });
}

// ---- worker thread ----

void Tarm_SER::run(std::stop_token stop) {
    clockid_t clock{};
    // Unqualified: MinGW's winpthreads makes it a macro that reports "not supported", so the
    // Windows build has no worker CPU figure.
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
        cpuClock_ = clock;
    OpenPort();
    for (;;) {
        TRequest request;
        {
            std::unique_lock lock(mutex_);
            if (!requestCv_.wait(lock, stop, [this] { return Request.load() != TRequest::Idle; }))
                break;
            request = Request.load();
        }
        runRequest(request, stop);
    }
    cpuClock_ = clockid_t(-1);
    port_.reset();
}

void Tarm_SER::OpenPort() {
    port_ = std::make_unique<TComm>();
    port_->SetDeviceFolder(deviceFolder_);
    try {
        port_->SetBaudRate(TBaudrate::br115200);
        port_->SetDatabits(TDatabits::da8);
        port_->SetDeviceName(PortName);
        port_->SetFlowControl(TFlowControl::fcNone);
        port_->SetParity(TParity::paNone);
        port_->SetStopbits(TStopbits::sb10);
        port_->Open();
        PortOpen = 1;
        port_->SetDtrLine(true);
    } catch (const ECommError& error) {
        std::lock_guard lock(mutex_);
        portError_ = error.what();
        portErrorCode_ = error.ErrorCode;
        PortOpen = 0;
    }
}

// Runs the steps of one request until it is done, failed or the worker is stopped.
void Tarm_SER::runRequest(TRequest request, const std::stop_token& stop) {
    tries_ = 0;
    bool done = false;
    while (!done && !stop.stop_requested()) {
        switch (request) {
        case TRequest::ProtectionRead:
            done = protectionStep();
            break;
        case TRequest::ReadToFile:
            done = readStep();
            break;
        case TRequest::WriteFromFile:
            done = writeStep();
            break;
        case TRequest::Idle:
            done = true;
            break;
        }
    }
    if (!done)
        finish(true);
}

// Ends the running request: closes the file, records the outcome and wakes waiters.
void Tarm_SER::finish(bool failed) {
    if (file_ && std::fflush(file_.get()) != 0)
        failed = true; // the read's last blocks did not reach the file
    file_.reset();
    writeData_.clear();
    Failed = failed;
    std::lock_guard lock(mutex_);
    Request = TRequest::Idle;
    idleCv_.notify_all();
}

// A failed block is repeated up to MaxTries times; without an open port nothing can succeed, so
// the request ends at its first failure.
bool Tarm_SER::protectionStep() {
    const bool ok = exchangeRead();
    if (!ok && ++tries_ < limits_.MaxTries && PortOpen == 1) {
        ++Retries;
        std::this_thread::sleep_for(limits_.RetryPause);
        return false;
    }
    const auto& b = Block.Data;
    ProtectionWord = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                     std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
    finish(!ok);
    return true;
}

bool Tarm_SER::readStep() {
    if (!exchangeRead()) {
        if (++tries_ >= limits_.MaxTries || PortOpen != 1) {
            finish(true);
            return true;
        }
        ++Retries;
        std::this_thread::sleep_for(limits_.RetryPause);
        return false;
    }
    tries_ = 0;
    const auto length = std::size_t(Block.Length);
    if (!file_) {
        readBack_.insert(readBack_.end(), Block.Data.begin(), Block.Data.begin() + length);
    } else if (std::fwrite(Block.Data.data(), 1, length, file_.get()) != length) {
        finish(true);
        return true;
    }
    Address += kBlockSize;
    if (Address > AreaEnd) {
        finish(false);
        return true;
    }
    return false;
}

bool Tarm_SER::writeStep() {
    if (!Resend) {
        Block.Clear();
        Block.Length = kBlockSize;
        const std::size_t piece = std::min<std::size_t>(kBlockSize, writeData_.size() - writeAt_);
        std::copy_n(writeData_.begin() + std::ptrdiff_t(writeAt_), piece, Block.Data.begin());
        writeAt_ += piece;
    }
    Resend = false;
    if (exchangeWrite()) {
        tries_ = 0;
        Address += kBlockSize;
    } else if (++tries_ >= limits_.MaxTries || PortOpen != 1) {
        finish(true);
        return true;
    } else {
        ++Retries;
        Resend = true;
    }
    if (Address > AreaEnd) {
        finish(false);
        return true;
    }
    return false;
}

// ---- exchanges ----

void Tarm_SER::sendFrame(const std::string& frame) {
    port_->ClearOutput();
    port_->ClearInput();
    port_->WriteBytes(frame.data(), int(frame.size()));
}

void Tarm_SER::SendCommand(std::string_view command, std::uint32_t address, int length) {
    sendFrame(buildCommandFrame(MemorySelect, address, command, length));
}

void Tarm_SER::SendBlock(std::string_view command, std::uint32_t address, int length) {
    sendFrame(buildBlockFrame(MemorySelect, address, command,
                              std::span(Block.Data.data(), std::size_t(length))));
}

bool Tarm_SER::exchangeRead() {
    if (PortOpen != 1) {
        Block.Clear();
        return false;
    }
    try {
        SendCommand(kReadCommand, Address, kBlockSize);
    } catch (const ECommError&) {
        Block.Clear();
        return false;
    }
    return ReceiveBlock();
}

bool Tarm_SER::exchangeWrite() {
    if (PortOpen != 1)
        return false;
    try {
        SendBlock(kWriteCommand, Address, kBlockSize);
    } catch (const ECommError&) {
        return false;
    }
    return ReceiveAck();
}

// Appends what is queued to reply, up to limit characters in all; the number taken.
int Tarm_SER::takeQueued(std::string& reply, int limit) {
    const int queued = port_->QueuedInputCount();
    const int wanted = std::min(queued, limit - int(reply.size()));
    if (wanted <= 0)
        return 0;
    const std::size_t before = reply.size();
    reply.resize(before + std::size_t(wanted));
    const int got = port_->ReadBytes(reply.data() + before, wanted);
    reply.resize(before + std::size_t(got));
    return got;
}

// An acknowledgement is taken as soon as its "O.K." is in: what follows it is never waited for
// (it is discarded before the next frame, or taken as leftover line ends of the next reply). A
// reply that cannot be one ends at once; one of seven or more characters that a longer lead of
// line ends could still make one ends after a quiet gap. Shorter input (a leftover CR LF, the
// first piece of a split reply) waits within the silence limit.
bool Tarm_SER::ReceiveAck() {
    std::string reply;
    auto silence = Clock::duration(limits_.AckSilence);
    try {
        for (;;) {
            if (takeQueued(reply, kMaxAckLength) > 0) {
                const TAckState state = scanAcknowledgement(reply);
                if (state != TAckState::Incomplete)
                    return state == TAckState::Accepted;
                if (int(reply.size()) >= kMaxAckLength)
                    return false;
                continue;
            }
            if (reply.size() >= 7) {
                if (!port_->WaitForInput(int(limits_.AckGap.count())))
                    return false;
                continue;
            }
            const auto before = Clock::now();
            const bool input = port_->WaitForInput(toMs(silence));
            silence -= Clock::now() - before;
            if (!input && silence <= Clock::duration::zero())
                return false;
            if (input && port_->QueuedInputCount() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no busy loop
        }
    } catch (const ECommError&) {
        return false;
    }
}

// A data reply is complete at 258 characters after any leftovers of the previous reply (which
// cannot start with a hex digit); it must come within the reply limit.
bool Tarm_SER::ReceiveBlock() {
    Block.Clear();
    std::string reply;
    const auto deadline = Clock::now() + limits_.DataReply;
    try {
        while (int(reply.size()) < kDataReplyLength) {
            if (takeQueued(reply, kMaxDataReplyLength) > 0) {
                reply.erase(0, dataReplyLead(reply));
                continue;
            }
            const int left = toMs(deadline - Clock::now());
            if (left == 0 || !port_->WaitForInput(left))
                return false;
            if (port_->QueuedInputCount() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no busy loop
        }
        takeQueued(reply, kMaxDataReplyLength);
        const bool ok = decodeDataReply(reply, Block);
        std::string rest;
        while (takeQueued(rest, kMaxDataReplyLength) > 0)
            rest.clear();
        return ok;
    } catch (const ECommError&) {
        Block.Clear();
        return false;
    }
}

} // namespace SerUpdate
