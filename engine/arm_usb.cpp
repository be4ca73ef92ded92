#include "arm_usb.h"

#include "SerialTransport.h"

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

Tarm_SER::Tarm_SER(std::unique_ptr<TTransport> transport, TReplyLimits limits)
    : limits_(limits), transport_(std::move(transport)) {}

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

TLinkFault Tarm_SER::PortFault() const {
    std::lock_guard lock(mutex_);
    return portFault_;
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
    MemorySelect = MemoryType;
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
    return StartProtectionRead(kProtectionAddress);
}

int Tarm_SER::StartProtectionRead(std::uint32_t address) {
    if (!beginRequest({address, address + kBlockSize - 1}))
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

// Starts a request of one exchange at address whose parameters are already set.
int Tarm_SER::startSimple(TRequest request, std::uint32_t address) {
    if (!beginRequest({address, address}))
        return kNotIdle;
    AreaEnd = address;
    post(request);
    return kStarted;
}

int Tarm_SER::StartErase(std::uint32_t address, std::uint32_t blocks) {
    if (Request.load() != TRequest::Idle)
        return kNotIdle;
    eraseBlocks_ = blocks;
    return startSimple(TRequest::Erase, address);
}

int Tarm_SER::StartCheckWord(std::uint8_t command, std::uint32_t address, std::uint32_t crc,
                             std::uint32_t length) {
    if (Request.load() != TRequest::Idle)
        return kNotIdle;
    checkCommand_ = command;
    for (int i = 0; i < 4; ++i) {
        checkWord_[std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
        checkWord_[std::size_t(4 + i)] = std::uint8_t(length >> (24 - 8 * i));
    }
    return startSimple(TRequest::CheckWord, address);
}

int Tarm_SER::StartGoToApplication() {
    return startSimple(TRequest::GoToApplication, 0);
}

int Tarm_SER::StartGoToBoot(std::uint16_t port) {
    if (Request.load() != TRequest::Idle)
        return kNotIdle;
    applicationPort_ = port;
    return startSimple(TRequest::GoToBoot, 0);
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
    transport_.reset();
}

void Tarm_SER::OpenPort() {
    if (!transport_)
        transport_ = std::make_unique<TSerialTransport>(PortName, deviceFolder_);
    const TLinkStatus status = transport_->Open();
    std::lock_guard lock(mutex_);
    portError_ = status.Message;
    portErrorCode_ = status.Code;
    portFault_ = status.Fault;
    PortOpen = status.Ok() ? 1 : 0;
}

// Runs the steps of one request until it is done, failed or the worker is stopped.
void Tarm_SER::runRequest(TRequest request, const std::stop_token& stop) {
    tries_ = 0;
    bool done = false;
    while (!done && !stop.stop_requested() && !abort_ && !stopRequested(stop_)) {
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
        case TRequest::Erase:
            done = eraseStep();
            break;
        case TRequest::CheckWord:
            done = checkWordStep();
            break;
        case TRequest::GoToApplication:
            done = goToApplicationStep();
            break;
        case TRequest::GoToBoot:
            done = goToBootStep();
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

void Tarm_SER::pauseBeforeRepeat() {
    std::this_thread::sleep_for(transport_->RetryPause(limits_.RetryPause));
}

// A failed block is repeated up to MaxTries times; without an open port nothing can succeed, so
// the request ends at its first failure.
bool Tarm_SER::protectionStep() {
    const bool ok = exchangeRead();
    if (!ok && ++tries_ < limits_.MaxTries && PortOpen == 1) {
        ++Retries;
        pauseBeforeRepeat();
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
        pauseBeforeRepeat();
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

// Ends a one-exchange request when ok or out of tries; otherwise the next step tries again.
bool Tarm_SER::retryOrFail(bool ok) {
    if (!ok && ++tries_ < limits_.MaxTries && PortOpen == 1) {
        ++Retries;
        pauseBeforeRepeat();
        return false;
    }
    if (ok)
        Address += kBlockSize;
    finish(!ok);
    return true;
}

bool Tarm_SER::eraseStep() {
    bool ok = false;
    if (PortOpen == 1) {
        try {
            SendCommand(kEraseCommand, Address, int(eraseBlocks_));
            ok = ReceiveAck(TReplyKind::Erase);
        } catch (const ECommError&) {
        }
    }
    return retryOrFail(ok);
}

bool Tarm_SER::checkWordStep() {
    bool ok = false;
    if (PortOpen == 1) {
        try {
            sendFrame(
                buildBlockFrame(MemorySelect, Address, commandText(checkCommand_), checkWord_));
            ok = ReceiveAck();
        } catch (const ECommError&) {
        }
    }
    return retryOrFail(ok);
}

// One try: the device that has started its application no longer answers on this link.
bool Tarm_SER::goToApplicationStep() {
    if (PortOpen == 1) {
        try {
            SendCommand(kGoToApplicationCommand, Address, 0);
            ReceiveAck();
        } catch (const ECommError&) {
        }
    }
    finish(false);
    return true;
}

bool Tarm_SER::goToBootStep() {
    const bool sent = PortOpen == 1 && transport_->SendToPort(
                                           applicationPort_,
                                           buildCommandFrame(MemorySelect, 0, kGoToBootCommand, 0));
    finish(!sent);
    return true;
}

// ---- exchanges ----

void Tarm_SER::sendFrame(const std::string& frame) {
    transport_->SendFrame(frame);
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

// Appends what has arrived to reply, up to limit characters in all; the number taken.
int Tarm_SER::takeQueued(std::string& reply, int limit) {
    return transport_->TakeReply(reply, limit);
}

// An acknowledgement is taken as soon as its "O.K." is in: what follows it is never waited for
// (it is discarded before the next frame, or taken as leftover line ends of the next reply). A
// reply that cannot be one ends at once; one of seven or more characters that a longer lead of
// line ends could still make one ends after a quiet gap. Shorter input (a leftover CR LF, the
// first piece of a split reply) waits within the silence limit.
bool Tarm_SER::ReceiveAck(TReplyKind kind) {
    std::string reply;
    auto silence = Clock::duration(transport_->ReplyWait(
        kind, kind == TReplyKind::Erase ? limits_.EraseReply : limits_.AckSilence));
    // However the characters come, the reply is over once the silence limit has passed.
    const auto deadline = Clock::now() + silence;
    try {
        for (;;) {
            if (takeQueued(reply, kMaxAckLength) > 0) {
                const TAckState state = scanAcknowledgement(reply);
                if (state != TAckState::Incomplete)
                    return state == TAckState::Accepted;
                if (int(reply.size()) >= kMaxAckLength || Clock::now() >= deadline)
                    return false;
                continue;
            }
            if (reply.size() >= 7) {
                if (!transport_->WaitForReply(int(limits_.AckGap.count())))
                    return false;
                continue;
            }
            const auto before = Clock::now();
            const bool input = transport_->WaitForReply(toMs(silence));
            silence -= Clock::now() - before;
            if (!input && silence <= Clock::duration::zero())
                return false;
        }
    } catch (const ECommError&) {
        return false;
    }
}

// A data reply is complete at 258 characters after any leftovers of the previous reply (which
// cannot start with a hex digit); it must come within the reply limit, and a peer that streams
// anything else is given up on at that limit like a silent one.
bool Tarm_SER::ReceiveBlock() {
    Block.Clear();
    std::string reply;
    const auto deadline = Clock::now() + transport_->ReplyWait(TReplyKind::Data, limits_.DataReply);
    const int limit = transport_->MaxReplyLength(TReplyKind::Data, kMaxDataReplyLength);
    try {
        while (int(reply.size()) < kDataReplyLength) {
            if (takeQueued(reply, limit) > 0) {
                reply.erase(0, dataReplyLead(reply));
                if (int(reply.size()) < kDataReplyLength && Clock::now() >= deadline)
                    return false;
                continue;
            }
            const int left = toMs(deadline - Clock::now());
            if (left == 0 || !transport_->WaitForReply(left))
                return false;
        }
        takeQueued(reply, limit);
        const bool ok = decodeDataReply(reply, Block);
        if (!ok)
            Block.Clear(); // a bad reply's bytes are never taken as data
        std::string rest;
        while (takeQueued(rest, limit) > 0 && Clock::now() < deadline)
            rest.clear();
        return ok;
    } catch (const ECommError&) {
        Block.Clear();
        return false;
    }
}

} // namespace SerUpdate
