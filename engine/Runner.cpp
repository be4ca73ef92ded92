#include "Runner.h"

#include "Crc32.h"
#include "InputFile.h"
#include "Sha256.h"

#include <algorithm>

namespace SerUpdate {

namespace {

// Pause between protection reads while a device is looked for, and while its boot loader starts.
constexpr std::chrono::milliseconds kReachPoll{200};
constexpr std::chrono::milliseconds kBootPoll{50};

const char* areaName(TBankType bank) {
    return bank == TBankType::Firmware ? "firmware" : "configuration";
}

TFailedStage failedStage(TBankType bank) {
    return bank == TBankType::Firmware ? TFailedStage::Firmware : TFailedStage::Config;
}

std::uint32_t blocksFor(std::size_t bytes) {
    return std::uint32_t((bytes + kBlockSize - 1) / kBlockSize);
}

std::uint32_t roomOf(const TJobOperation& op) {
    return op.Area.Last - op.StartAddress + 1;
}

struct TFileFault {
    TOperationStatus Status;
    TCause Cause;
    std::string Words;
};

TFileFault fileFault(TInputFileStatus status, std::uint32_t room, TBankType bank) {
    switch (status) {
    case TInputFileStatus::NotRegular:
        return {TOperationStatus::FileMissing, TCause::FileNotRegular, " is not a regular file"};
    case TInputFileStatus::Empty:
        return {TOperationStatus::FileUnusable, TCause::FileEmpty, " is empty"};
    case TInputFileStatus::TooLarge:
        return {TOperationStatus::FileUnusable, TCause::FileTooLarge,
                std::string(" is larger than the ") + areaName(bank) + " area (at most " +
                    std::to_string(room) + " bytes)"};
    case TInputFileStatus::Missing:
    case TInputFileStatus::Ok:
        break;
    }
    return {TOperationStatus::FileMissing, TCause::FileMissing, " is missing or unreadable"};
}

} // namespace

TRunner::TRunner(TJob job, TJobDeviceFactory factory, bool reachFailsInit)
    : job_(std::move(job)), factory_(std::move(factory)), reachFailsInit_(reachFailsInit) {
    for (const TJobOperation& op : job_.Operations) {
        TOperationRecord record;
        record.Bank = op.Bank;
        record.File = op.FileName;
        record.ReadBack = op.ReadBack;
        records_.push_back(record);
    }
    statuses_.assign(job_.Operations.size(), TOperationStatus::Waiting);
    usedAt_.assign(job_.Operations.size(), std::string());
}

TRunner::~TRunner() {
    if (thread_.joinable())
        thread_.join();
}

void TRunner::Start() {
    thread_ = std::thread([this] { Run(); });
}

void TRunner::Call_Off(bool bySignal) {
    outcome_ = calledOffOutcome(bySignal);
    for (std::size_t i = 0; i < statuses_.size(); ++i)
        setStatus(i, TOperationStatus::Skipped);
    const std::lock_guard lock(mutex_);
    finished_ = true;
    finishedCv_.notify_all();
}

void TRunner::Run() {
    if (prepare()) {
        for (std::size_t i = 0; i < job_.Operations.size(); ++i) {
            const auto began = std::chrono::steady_clock::now();
            const bool done = runOperation(i);
            records_[i].Seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            if (!done) {
                for (std::size_t later = i + 1; later < job_.Operations.size(); ++later)
                    setStatus(later, TOperationStatus::Skipped);
                break;
            }
        }
    }
    device_.reset();
    const std::lock_guard lock(mutex_);
    finished_ = true;
    finishedCv_.notify_all();
}

bool TRunner::WaitUntilFinished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return finishedCv_.wait_for(lock, timeout, [this] { return finished_; });
}

TRunState TRunner::State() const {
    const std::lock_guard lock(mutex_);
    const TBankType bank =
        current_ < job_.Operations.size() ? job_.Operations[current_].Bank : TBankType::Firmware;
    return {statuses_, current_, bank, readingBack_, std::min(done_.load(), total_), total_,
            finished_, contact_};
}

int TRunner::Progress_Percent() const {
    const TRunState state = State();
    return state.Total == 0 ? 0 : int(state.Done * 100 / state.Total);
}

int TRunner::Retries() const {
    int retries = 0;
    for (const TOperationRecord& r : records_)
        retries += r.WriteRetries + r.ReadRetries;
    return retries;
}

void TRunner::setStatus(std::size_t index, TOperationStatus status) {
    const std::lock_guard lock(mutex_);
    statuses_[index] = status;
    records_[index].Status = status;
    current_ = index;
}

void TRunner::beginStep(bool readingBack, std::uint64_t total) {
    {
        const std::lock_guard lock(mutex_);
        readingBack_ = readingBack;
        total_ = total;
        done_ = 0;
    }
    if (stepWatch_)
        stepWatch_(true);
}

void TRunner::endStep() {
    if (stepWatch_)
        stepWatch_(false);
}

void TRunner::pause(std::chrono::milliseconds duration) const {
    if (duration.count() > 0)
        pauseUnlessStopped(duration, stop_);
}

// The first failure is the one reported. A device not reached fails the init stage where the
// run's words say so.
bool TRunner::fail(std::size_t index, TOperationStatus status, TCause cause, std::string message) {
    setStatus(index, status);
    if (outcome_.ExitCode != 0)
        return false;
    const bool reaching = reachFailsInit_ && contact_ != TContact::Reached &&
                          !(status == TOperationStatus::FileMissing ||
                            status == TOperationStatus::FileUnusable);
    outcome_ = outcomeOf(cause, reaching ? TFailedStage::Init : failedStage(records_[index].Bank),
                         std::move(message));
    records_[index].Cause = cause;
    return false;
}

// Between steps: a stop request ends the operation as interrupted.
bool TRunner::failIfStopped(std::size_t index) {
    if (!stopRequested(stop_))
        return false;
    fail(index, TOperationStatus::Error, TCause::Interrupted,
         "interrupted: the rest of the job was not sent");
    return true;
}

// Every file is checked and read before anything is sent, once: that copy is sent, compared,
// CRC'd and hashed, whatever happens to the file meanwhile. One that cannot be used stops the job
// while the device is untouched.
bool TRunner::prepare() {
    for (std::size_t i = 0; i < job_.Operations.size(); ++i) {
        TJobOperation& op = job_.Operations[i];
        if (op.Kind == TOperationKind::Read)
            continue;
        const std::uint32_t room = roomOf(op);
        if (op.Bytes.empty()) {
            const TInputFileStatus status = readInputFile(op.FileName, room, op.Bytes);
            if (status != TInputFileStatus::Ok) {
                TFileFault fault = fileFault(status, room, op.Bank);
                op.Bytes.clear();
                return fail(i, fault.Status, fault.Cause,
                            std::string(areaName(op.Bank)) + " file " + op.FileName + fault.Words);
            }
        } else if (op.Bytes.size() > room) {
            TFileFault fault = fileFault(TInputFileStatus::TooLarge, room, op.Bank);
            return fail(i, fault.Status, fault.Cause,
                        std::string(areaName(op.Bank)) + " file " + op.FileName + fault.Words);
        }
        records_[i].Size = op.Bytes.size();
        TSha256 sha;
        sha.Update(op.Bytes);
        records_[i].Sha256 = sha.HexDigest();
    }
    return true;
}

TImage TRunner::imageOf(std::size_t index) const {
    const TJobOperation& op = job_.Operations[index];
    return {op.FileName, op.Bytes, op.MemoryType, op.StartAddress};
}

bool TRunner::runOperation(std::size_t index) {
    const TJobOperation& op = job_.Operations[index];
    setStatus(index, TOperationStatus::Checking);
    protectionRead_ = false; // each operation checks for itself
    if (failIfStopped(index) || !reachDevice(index))
        return false;
    if (failIfStopped(index) || (op.CheckProtection && !checkProtection(index)))
        return false;
    if (failIfStopped(index))
        return false;
    const TImage image = imageOf(index);
    switch (op.Kind) {
    case TOperationKind::Read:
        if (!readArea(index, image))
            return false;
        break;
    case TOperationKind::Verify:
        if (!readBack(index, image, true))
            return false;
        break;
    case TOperationKind::Write:
        if (op.Erase) {
            setStatus(index, TOperationStatus::Erasing);
            const TStepResult erased =
                device_->Erase(op.MemoryType, op.StartAddress, blocksFor(image.Bytes.size()));
            if (erased != TStepResult::Ok)
                return failStep(index, erased, "erase");
        }
        if (failIfStopped(index) || !writeImage(index, image))
            return false;
        if (failIfStopped(index) || (op.WriteCheckWord && !writeCheckWord(index, image)))
            return false;
        break;
    }
    if (op.GoToAppAfter)
        device_->GoToApp();
    setStatus(index, TOperationStatus::Done);
    pause(job_.Timing.StepPause);
    return true;
}

std::string TRunner::where() const {
    const std::string named = device_ ? device_->Where() : std::string();
    return named.empty() ? ipv4Text(deviceAddress_) + ":" + std::to_string(devicePort_) : named;
}

// The device of the operation (kept from the one before when the address and port are the same)
// and, when the job asks for it, the switch between application and boot loader.
bool TRunner::reachDevice(std::size_t index) {
    const TJobOperation& op = job_.Operations[index];
    if (!device_ || op.Address != deviceAddress_ || op.Port != devicePort_) {
        device_.reset();
        deviceAddress_ = op.Address;
        devicePort_ = op.Port;
        std::string error;
        device_ = factory_(op.Address, op.Port, error);
        if (!device_) {
            contact_ = TContact::NotReached;
            return fail(index, TOperationStatus::AddressUnusable, TCause::AddressUnusable,
                        where() + ": " + error);
        }
        device_->SetStop(stop_);
        device_->SetTick(tick_);
        device_->Open();
        pause(job_.Timing.StartPause); // a serial bench's device may restart as its port opens
    }
    usedAt_[index] = where();
    if (op.GoToAppBefore)
        device_->GoToApp();
    if (op.GoToBootBefore) {
        if (const TStepResult sent = device_->GoToBoot(job_.ApplicationPort);
            sent != TStepResult::Ok)
            return failStep(index, sent, "go to the boot loader");
        // The boot loader answers once it has started.
        if (!readProtection(index, std::max(job_.Timing.BootWait, job_.Timing.ReachWait),
                            kBootPoll, "boot loader"))
            return false;
    }
    if (!op.CheckProtection)
        contact_ = TContact::Reached;
    return true;
}

// Reads the protection word, again and again while wait lasts: a port not there yet and a device
// that does not answer yet are tried again; a port this user may not open is not.
bool TRunner::readProtection(std::size_t index, std::chrono::milliseconds wait,
                             std::chrono::milliseconds poll, const char* what) {
    const TJobOperation& op = job_.Operations[index];
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const bool lastTry = std::chrono::steady_clock::now() >= deadline;
        const TStepResult read =
            device_->ReadProtection(op.MemoryType, job_.ProtectionAddress, protectionWord_);
        if (read == TStepResult::Ok) {
            protectionRead_ = true;
            return true;
        }
        const bool hopeless = read == TStepResult::AddressUnusable ||
                              (read == TStepResult::LinkFault &&
                               device_->Fault() == TLinkFault::Permission);
        if (lastTry || hopeless || stopRequested(stop_) || pauseUnlessStopped(poll, stop_))
            return failStep(index, read, what);
        if (read == TStepResult::LinkFault)
            device_->Reopen(); // the node may have appeared: open it anew
    }
}

bool TRunner::checkProtection(std::size_t index) {
    if (!protectionRead_ &&
        !readProtection(index, job_.Timing.ReachWait, kReachPoll, "protection check"))
        return false;
    if (!protectionPasses(protectionWord_, job_.Protections)) {
        contact_ = TContact::Protected;
        return fail(index, TOperationStatus::Protected, TCause::Protected,
                    protectedMessage(protectionWord_, job_.SparedWhenProtected));
    }
    contact_ = TContact::Reached;
    pause(job_.Timing.StepPause);
    return true;
}

// A write the worker did not take leaves its cause standing; a requested read-back of the whole
// area still runs and decides whether the device holds the bytes already.
bool TRunner::writeImage(std::size_t index, const TImage& image) {
    const TJobOperation& op = job_.Operations[index];
    setStatus(index, TOperationStatus::Writing);
    beginStep(false, image.Bytes.size());
    const TStepResult written = device_->Write(image, [this](std::uint64_t done) { done_ = done; });
    endStep();
    records_[index].WriteRetries = device_->Retries();
    pause(job_.Timing.StepPause);
    if (written != TStepResult::Ok && written != TStepResult::NotStarted)
        return failStep(index, written, std::string(areaName(op.Bank)) + " write");
    if (written == TStepResult::Ok)
        return !op.ReadBack || (!failIfStopped(index) && readBack(index, image, true));
    const std::string notSent = "cannot send the " + std::string(areaName(op.Bank)) + " file " +
                                image.File;
    if (!op.ReadBack)
        return fail(index, TOperationStatus::Error, TCause::NotSent, notSent);
    if (readBack(index, image, false))
        return true;
    const TOperationStatus shown = statuses_[index];
    outcome_ = {};
    return fail(index, shown, TCause::NotSent, notSent);
}

// Reads back what was written (or, after a write that did not start, the whole area) and
// compares it with the bytes sent; a Verify operation compares its bytes the same way.
bool TRunner::readBack(std::size_t index, const TImage& image, bool written) {
    const TJobOperation& op = job_.Operations[index];
    const bool verifyOnly = op.Kind == TOperationKind::Verify;
    const std::uint32_t size = written ? std::uint32_t(image.Bytes.size()) : roomOf(op);
    std::vector<std::uint8_t> bytes;
    const TStepResult got =
        read(index, verifyOnly ? TOperationStatus::Reading : TOperationStatus::ReadingBack, image,
             size, bytes);
    if (got != TStepResult::Ok)
        return failStep(index, got, std::string(areaName(op.Bank)) + " read-back");
    const std::optional<std::size_t> differs = firstDifference(image.Bytes, bytes);
    if (!differs)
        return true;
    const std::uint32_t address = image.Start + std::uint32_t(*differs);
    fail(index, TOperationStatus::ReadBackDiffers, TCause::Differs,
         std::string("the ") + areaName(op.Bank) +
             (verifyOnly ? " area differs from " : " read back differs from ") + image.File +
             " from " + deviceAddressText(address) + " on");
    outcome_.DiffersAt = records_[index].DiffersAt = address;
    return false;
}

// A read that writes nothing: exactly the bytes asked for, or a failure.
bool TRunner::readArea(std::size_t index, const TImage& image) {
    const TJobOperation& op = job_.Operations[index];
    const std::uint32_t size = op.Length > 0 ? op.Length : roomOf(op);
    std::vector<std::uint8_t>& bytes = records_[index].Bytes;
    const TStepResult got = read(index, TOperationStatus::Reading, image, size, bytes);
    if (got != TStepResult::Ok)
        return failStep(index, got, std::string("reading the ") + areaName(op.Bank) + " area");
    if (bytes.size() < size)
        return fail(index, TOperationStatus::Error, TCause::ShortRead,
                    std::string("reading the ") + areaName(op.Bank) +
                        " area failed: fewer bytes came than were asked for");
    records_[index].Size = bytes.size();
    return true;
}

// One read of size bytes from the image's start, as a transfer with its progress.
TStepResult TRunner::read(std::size_t index, TOperationStatus status, const TImage& image,
                          std::uint32_t size, std::vector<std::uint8_t>& bytes) {
    setStatus(index, status);
    beginStep(true, size);
    const TStepResult got =
        device_->Read(image, size, bytes, [this](std::uint64_t done) { done_ = done; });
    endStep();
    records_[index].ReadRetries = device_->Retries();
    return got;
}

bool TRunner::writeCheckWord(std::size_t index, const TImage& image) {
    const TJobOperation& op = job_.Operations[index];
    setStatus(index, TOperationStatus::WritingCheckWord);
    const TStepResult written =
        device_->WriteCheckWord(op.MemoryType, op.CheckWordAddress, op.CheckWordCommand,
                                crc32(image.Bytes), std::uint32_t(image.Bytes.size()));
    return written == TStepResult::Ok || failStep(index, written, "check word");
}

// A step that failed: the run was called off, an address this machine cannot use, a link that
// did not open, a device that never answered, or one that stopped answering or refused a block.
bool TRunner::failStep(std::size_t index, TStepResult result, const std::string& what) {
    const std::string at = where();
    const bool unanswered = result == TStepResult::NoAnswer && !device_->Answered();
    if (contact_ == TContact::Waiting && (unanswered || result == TStepResult::LinkFault))
        contact_ = TContact::NotReached;
    if (stopRequested(stop_))
        return fail(index, TOperationStatus::Error, TCause::Interrupted,
                    "interrupted during the " + what +
                        ": the block in flight was answered, the rest of the job was not sent");
    switch (result) {
    case TStepResult::AddressUnusable:
        contact_ = TContact::NotReached;
        return fail(index, TOperationStatus::AddressUnusable, TCause::AddressUnusable,
                    what + ": this machine cannot send to " + at);
    case TStepResult::LinkFault: {
        const TLinkFault fault = device_->Fault();
        std::string message = "cannot open " + at + ": " + device_->FaultText();
        if (fault == TLinkFault::Permission)
            message += "; this user may not use the port. Join the group that owns it (on most "
                       "systems \"dialout\": sudo usermod -aG dialout $USER), then log in again";
        else if (fault == TLinkFault::Busy)
            message += "; another program holds the port";
        else if (fault == TLinkFault::NoAnswer)
            message += job_.SilenceHint;
        return fail(index, TOperationStatus::NoAnswer, linkCause(fault), message);
    }
    case TStepResult::NoAnswer:
        if (unanswered)
            return fail(index, TOperationStatus::NoAnswer, TCause::NoAnswer,
                        "no answer from the device on " + at + job_.SilenceHint);
        return fail(index, TOperationStatus::Error, TCause::Lost,
                    what + ": the device on " + at + " stopped answering");
    case TStepResult::NotStarted:
        return fail(index, TOperationStatus::Error, TCause::Lost, "the " + what + " did not start");
    case TStepResult::Ok:
    case TStepResult::Refused:
        break;
    }
    return fail(index, TOperationStatus::Error, TCause::Refused, what + ": refused by the device");
}

} // namespace SerUpdate
