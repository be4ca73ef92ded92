#include "EthernetRun.h"

#include "Crc32.h"
#include "ExitCodes.h"
#include "InputFile.h"
#include "Sha256.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace SerUpdate {

namespace {

// Pause between protection reads while the boot loader starts.
constexpr std::chrono::milliseconds kBootPoll{50};

const char* areaName(TBankType bank) {
    return bank == TBankType::Firmware ? "firmware" : "configuration";
}

TFailedStage failedStage(TBankType bank) {
    return bank == TBankType::Firmware ? TFailedStage::Firmware : TFailedStage::Config;
}

std::string timeText(const TLocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.Year, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second, t.Millisecond);
    return text;
}

// Rounds up: one byte and exactly kBlockSize bytes both give 1 block, kBlockSize + 1 bytes give 2,
// and 0 bytes give 0.
std::uint32_t blocksFor(std::size_t bytes) {
    return std::uint32_t((bytes + kBlockSize - 1) / kBlockSize);
}

} // namespace

// The switch has no default, which lets a compiler warn when a new status lacks its text. The
// empty result after it is reached only for a value outside the listed ones.
TStatusLook operationLook(TBankType bank, TOperationStatus status) {
    switch (status) {
    case TOperationStatus::Waiting:
        return {"Waiting...", kBlack};
    case TOperationStatus::Checking:
        return {"Checking Device...", kDarkGreen};
    case TOperationStatus::Erasing:
        return {"Erase in Progress...", kDarkGreen};
    case TOperationStatus::Writing:
        return {"Write in Progress...", kDarkGreen};
    case TOperationStatus::ReadingBack:
        return {"Read in Progress...", kBlue};
    case TOperationStatus::WritingCheckWord:
        return {"Write Check Word...", kDarkGreen};
    case TOperationStatus::Done:
        return {"OK", kLime};
    case TOperationStatus::Skipped:
        return {"Not Done", kGrey};
    case TOperationStatus::NoAnswer:
        return {"Device Not Found", kRed};
    case TOperationStatus::AddressUnusable:
        return {"Address Not Usable", kRed};
    case TOperationStatus::Protected:
        return {"PROTECTION", kRed};
    case TOperationStatus::FileMissing:
        return {bank == TBankType::Firmware ? "File Firmware not found"
                                            : "File Configuration not found",
                kRed};
    case TOperationStatus::FileUnusable:
        return {"File Empty or Too Large", kRed};
    case TOperationStatus::Error:
        return {"Error", kRed};
    case TOperationStatus::ReadBackDiffers:
        return {"Error After Read", kRed};
    }
    return {};
}

std::string operationLabel(TBankType bank) {
    return bank == TBankType::Firmware ? "FIRMWARE :" : "CONFIGURATION :";
}

// The short word for the log record; areaName gives "configuration" for messages meant to be read
// as sentences.
const char* stageWord(TBankType bank) {
    return bank == TBankType::Firmware ? "firmware" : "config";
}

std::string ethernetExitReason(int code) {
    if (code == Quillon::kExitFile)
        return "file or job file unusable";
    return linkExitReason(code, true);
}

TEthernetRun::TEthernetRun(TEthernetJob job, TJobDeviceFactory factory, TRunLimits limits)
    : job_(std::move(job)), factory_(std::move(factory)), limits_(limits) {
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

void TEthernetRun::Call_Off(bool bySignal) {
    outcome_ = calledOffOutcome(bySignal);
    for (std::size_t i = 0; i < statuses_.size(); ++i)
        setStatus(i, TOperationStatus::Skipped);
    const std::lock_guard lock(mutex_);
    finished_ = true;
    finishedCv_.notify_all();
}

// Between steps: a stop request ends the operation as interrupted.
bool TEthernetRun::failIfStopped(std::size_t index) {
    if (!stopRequested(stop_))
        return false;
    fail(index, TOperationStatus::Error, Quillon::kExitInterrupted,
         "interrupted: the rest of the job was not sent");
    return true;
}

// Waits for the worker, which uses this object until it ends. Nothing here cancels the run, so
// destruction can take as long as the steps still to be done.
TEthernetRun::~TEthernetRun() {
    if (thread_.joinable())
        thread_.join();
}

// To be called once per object: assigning to a thread that is still joinable ends the program. The
// thread captures this, so the object must stay where it is while the run lasts.
void TEthernetRun::Start() {
    thread_ = std::thread([this] { Run(); });
}

void TEthernetRun::Run() {
    std::vector<TImage> images;
    // If a file is unusable, no operation runs; the one at fault shows its error and the others
    // stay at Waiting.
    if (prepare(images)) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            // With three operations of which the second fails, the first stays Done, the second
            // keeps its error and the third becomes Skipped.
            if (!runOperation(i, images[i])) {
                for (std::size_t later = i + 1; later < images.size(); ++later)
                    setStatus(later, TOperationStatus::Skipped);
                break;
            }
        }
    }
    // Releases the device before the end is announced, so whoever sees finished_ no longer finds
    // it held by this run.
    device_.reset();
    const std::lock_guard lock(mutex_);
    finished_ = true;
    finishedCv_.notify_all();
}

// True once the run has ended, false when the timeout passes first. The predicate covers wake-ups
// without cause and a run that ended before the call.
bool TEthernetRun::WaitUntilFinished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return finishedCv_.wait_for(lock, timeout, [this] { return finished_; });
}

// Copies everything under one lock, so statuses, current operation and step belong together. done_
// is the exception: the progress callbacks store it without the lock, so it may be newer than the
// rest.
TRunState TEthernetRun::State() const {
    const std::lock_guard lock(mutex_);
    return {statuses_, current_, readingBack_, done_.load(), total_, finished_};
}

// Works on one snapshot. Before the first step Total is 0 and would divide by zero; the minimum
// keeps the result at 100 or below. 512 of 2048 bytes give 51200 / 2048 = 25.
int TEthernetRun::Progress_Percent() const {
    const TRunState state = State();
    return state.Total == 0
               ? 0
               : int(std::min<std::uint64_t>(state.Done, state.Total) * 100 / state.Total);
}

// Updates the status list for watchers and the record for the log together, and makes this
// operation the current one.
void TEthernetRun::setStatus(std::size_t index, TOperationStatus status) {
    const std::lock_guard lock(mutex_);
    statuses_[index] = status;
    records_[index].Status = status;
    current_ = index;
}

// Sets the new total and clears the count for each transfer, so writing and reading back each run
// from 0 to 100 percent.
void TEthernetRun::beginStep(bool readingBack, std::uint64_t total) {
    const std::lock_guard lock(mutex_);
    readingBack_ = readingBack;
    total_ = total;
    done_ = 0;
}

// Always returns false, so a step can end with "return fail(...)". The outcome is filled without
// the lock; Run takes the lock afterwards to set finished_, so a thread that has seen finished_
// through State or WaitUntilFinished also sees the complete outcome.
bool TEthernetRun::fail(std::size_t index, TOperationStatus status, int code, std::string message) {
    setStatus(index, status);
    outcome_.ExitCode = code;
    outcome_.Stage = failedStage(job_.Operations[index].Bank);
    outcome_.Message = std::move(message);
    return false;
}

// Every file is checked and read before anything is sent: one that cannot be used stops the job
// while the device is untouched.
bool TEthernetRun::prepare(std::vector<TImage>& images) {
    for (std::size_t i = 0; i < job_.Operations.size(); ++i) {
        const TJobOperation& op = job_.Operations[i];
        const std::uint32_t room = op.Area().Last - op.StartAddress + 1;
        const std::string what = std::string(areaName(op.Bank)) + " file " + op.FileName;
        TImage image{op.FileName, op.Bytes, op.MemoryType, op.StartAddress};
        if (image.Bytes.empty()) {
            std::uint64_t size = 0;
            TInputFileStatus status;
            TFilePtr file = openRegularFile(op.FileName, size, status);
            if (!file) {
                return fail(i, TOperationStatus::FileMissing, Quillon::kExitFile,
                            what + (status == TInputFileStatus::NotRegular
                                        ? " is not a regular file"
                                        : " is missing or unreadable"));
            }
            // This copy is the one sent, compared, CRC'd and hashed: the file is not read again.
            image.Bytes.resize(size);
            if (std::fread(image.Bytes.data(), 1, size, file.get()) != size)
                return fail(i, TOperationStatus::FileMissing, Quillon::kExitFile,
                            what + " cannot be read");
        }
        const std::uint64_t size = image.Bytes.size();
        if (size == 0)
            return fail(i, TOperationStatus::FileUnusable, Quillon::kExitFile, what + " is empty");
        if (size > room)
            return fail(i, TOperationStatus::FileUnusable, Quillon::kExitFile,
                        what + " is larger than the " + areaName(op.Bank) + " area (" +
                            std::to_string(size) + " bytes, at most " + std::to_string(room) + ")");
        records_[i].Size = size;
        TSha256 sha;
        sha.Update(image.Bytes);
        records_[i].Sha256 = sha.HexDigest();
        images.push_back(std::move(image));
    }
    return true;
}

bool TEthernetRun::runOperation(std::size_t index, const TImage& image) {
    const TJobOperation& op = job_.Operations[index];
    setStatus(index, TOperationStatus::Checking);
    protectionRead_ = false; // each operation checks for itself
    if (failIfStopped(index) || !reachDevice(index))
        return false;
    if (failIfStopped(index) || (op.CheckProtection && !checkProtection(index)))
        return false;
    if (failIfStopped(index))
        return false;
    if (op.Erase) {
        setStatus(index, TOperationStatus::Erasing);
        const TStepResult erased =
            device_->Erase(op.MemoryType, op.StartAddress, blocksFor(image.Bytes.size()));
        if (erased != TStepResult::Ok)
            return failStep(index, erased, "erase");
    }
    if (failIfStopped(index) || !writeImage(index, image))
        return false;
    if (failIfStopped(index) || (op.ReadBack && !readBack(index, image)))
        return false;
    if (failIfStopped(index))
        return false;
    if (op.WriteCheckWord) {
        setStatus(index, TOperationStatus::WritingCheckWord);
        const TStepResult written =
            device_->WriteCheckWord(op.MemoryType, op.CheckWordAddress, op.CheckWordCommand,
                                    crc32(image.Bytes), std::uint32_t(image.Bytes.size()));
        if (written != TStepResult::Ok)
            return failStep(index, written, "check word");
    }
    if (op.GoToAppAfter)
        device_->GoToApp();
    setStatus(index, TOperationStatus::Done);
    return true;
}

// The device of the operation (kept from the one before when the address and port are the same)
// and, when the job asks for it, the switch between application and boot loader.
bool TEthernetRun::reachDevice(std::size_t index) {
    const TJobOperation& op = job_.Operations[index];
    if (!device_ || op.Address != deviceAddress_ || op.Port != devicePort_) {
        device_.reset();
        std::string error;
        device_ = factory_(op.Address, op.Port, error);
        if (!device_)
            return fail(index, TOperationStatus::AddressUnusable, Quillon::kExitPortNotFound,
                        ipv4Text(op.Address) + ":" + std::to_string(op.Port) + ": " + error);
        device_->SetStop(stop_);
        deviceAddress_ = op.Address;
        devicePort_ = op.Port;
    }
    usedAt_[index] = ipv4Text(op.Address) + ":" + std::to_string(op.Port);
    if (op.GoToAppBefore)
        device_->GoToApp();
    if (!op.GoToBootBefore)
        return true;
    if (const TStepResult sent = device_->GoToBoot(job_.ApplicationPort); sent != TStepResult::Ok)
        return failStep(index, sent, "go to the boot loader");
    // The boot loader answers once it has started.
    const auto until = std::chrono::steady_clock::now() + limits_.BootWait;
    TStepResult read = TStepResult::NoAnswer;
    while (read == TStepResult::NoAnswer && std::chrono::steady_clock::now() < until &&
           !stopRequested(stop_)) {
        read = device_->ReadProtection(op.MemoryType, job_.ProtectionAddress, protectionWord_);
        if (read == TStepResult::NoAnswer && pauseUnlessStopped(kBootPoll, stop_))
            break;
    }
    if (read != TStepResult::Ok)
        return failStep(index, read, "boot loader");
    protectionRead_ = true;
    return true;
}

bool TEthernetRun::checkProtection(std::size_t index) {
    const TJobOperation& op = job_.Operations[index];
    if (!protectionRead_) {
        const TStepResult read =
            device_->ReadProtection(op.MemoryType, job_.ProtectionAddress, protectionWord_);
        if (read != TStepResult::Ok)
            return failStep(index, read, "protection check");
        protectionRead_ = true;
    }
    if (protectionPasses(protectionWord_, job_.Protections))
        return true;
    return fail(index, TOperationStatus::Protected, Quillon::kExitProtected,
                protectedMessage(protectionWord_, "nothing was written"));
}

bool TEthernetRun::writeImage(std::size_t index, const TImage& image) {
    setStatus(index, TOperationStatus::Writing);
    beginStep(false, image.Bytes.size());
    const TStepResult written = device_->Write(image, [this](std::uint64_t done) { done_ = done; });
    // Taken before the result is judged, so the log shows the retries of a failed write too.
    records_[index].WriteRetries = device_->Retries();
    return written == TStepResult::Ok || failStep(index, written, "write");
}

// Reads as many bytes as the image has and compares them with the image in memory. A failed
// transfer goes through failStep, while a difference gets its own status and exit code.
bool TEthernetRun::readBack(std::size_t index, const TImage& image) {
    setStatus(index, TOperationStatus::ReadingBack);
    beginStep(true, image.Bytes.size());
    std::vector<std::uint8_t> bytes;
    const TStepResult read = device_->Read(image, std::uint32_t(image.Bytes.size()), bytes,
                                           [this](std::uint64_t done) { done_ = done; });
    records_[index].ReadRetries = device_->Retries();
    if (read != TStepResult::Ok)
        return failStep(index, read, "read-back");
    const std::optional<std::size_t> differs = firstDifference(image.Bytes, bytes);
    if (!differs)
        return true;
    // The offset of the first difference becomes a device address: offset 5 in an image that
    // starts at 0x1000 gives 0x1005.
    const std::uint32_t address = image.Start + std::uint32_t(*differs);
    fail(index, TOperationStatus::ReadBackDiffers, Quillon::kExitVerify,
         std::string("the ") + areaName(job_.Operations[index].Bank) + " read back differs from " +
             image.File + " from " + deviceAddressText(address) + " on");
    // fail does not set this field, so it is added here, and the method returns false itself
    // instead of returning what fail gives.
    outcome_.DiffersAt = address;
    return false;
}

// A step that failed: an address this machine cannot use, a device that never answered, or one
// that stopped answering or refused a block; or the run was called off.
bool TEthernetRun::failStep(std::size_t index, TStepResult result, const char* what) {
    const std::string where = ipv4Text(deviceAddress_) + ":" + std::to_string(devicePort_);
    if (stopRequested(stop_))
        return fail(index, TOperationStatus::Error, Quillon::kExitInterrupted,
                    std::string("interrupted during the ") + what +
                        ": the block in flight was answered, the rest of the job was not sent");
    if (result == TStepResult::AddressUnusable)
        return fail(index, TOperationStatus::AddressUnusable, Quillon::kExitPortNotFound,
                    std::string(what) + ": this machine cannot send to " + where);
    if (result == TStepResult::NoAnswer && !device_->Answered())
        return fail(index, TOperationStatus::NoAnswer, Quillon::kExitNoAnswer,
                    std::string(what) + ": no answer from " + where);
    return fail(index, TOperationStatus::Error, Quillon::kExitTransfer,
                std::string(what) + (result == TStepResult::NoAnswer
                                         ? ": the device at " + where + " stopped answering"
                                         : ": refused by the device"));
}

// Built from the job-wide address and boot port, even if an operation names its own.
std::string ethernetPortKey(const TEthernetJob& job) {
    return ipv4Text(job.DeviceAddress) + ":" + std::to_string(job.BootPort);
}

std::string ethernetPortKey(const TEthernetRun& run) {
    std::string key;
    std::vector<std::string> named;
    for (std::size_t i = 0; i < run.Records().size(); ++i) {
        const std::string& at = run.UsedAt(i);
        if (at.empty() || std::find(named.begin(), named.end(), at) != named.end())
            continue;
        named.push_back(at);
        key += (key.empty() ? "" : ",") + at;
    }
    return key.empty() ? ethernetPortKey(run.Job()) : key;
}

std::string ethernetOutcomeReason(const TOutcome& outcome) {
    return outcome.Reason.empty() ? ethernetExitReason(outcome.ExitCode) : outcome.Reason;
}

std::string ethernetResultLine(const TEthernetRun& run) {
    const TOutcome& o = run.Outcome();
    if (o.ExitCode != Quillon::kExitOk)
        return errorResultLine(o, ethernetPortKey(run), ethernetOutcomeReason(o));
    bool firmware = false, config = false, verify = false;
    for (const TOperationRecord& r : run.Records()) {
        (r.Bank == TBankType::Firmware ? firmware : config) = true;
        verify = verify || r.ReadBack;
    }
    const auto word = [](bool used, const char* yes) {
        return used ? yes : "not-used";
    };
    return std::string("result=ok firmware=") + word(firmware, "ok") +
           " config=" + word(config, "ok") + " verify=" + word(verify, "ok") +
           " port=" + ethernetPortKey(run);
}

std::string ethernetInitFailureLine(int code) {
    return errorResultLine({code, TFailedStage::Init, {}}, {}, ethernetExitReason(code));
}

std::string ethernetLogRecord(const TEthernetRun& run, const std::string& jobFile,
                              const TLocalTime& start) {
    std::string text = "time=" + timeText(start) + " end=" + timeText(localTimeNow()) +
                       " job=" + jobFile + " device=" + ipv4Text(run.Job().DeviceAddress) + "\n";
    for (std::size_t i = 0; i < run.Records().size(); ++i) {
        const TOperationRecord& r = run.Records()[i];
        const std::string& sha = r.Sha256;
        const std::string& at = run.UsedAt(i);
        text += std::string(stageWord(r.Bank)) + ": address=" + (at.empty() ? "-" : at) +
                " file=" + r.File +
                " size=" + std::to_string(r.Size) + " sha256=" + (sha.empty() ? "-" : sha) +
                " verify=" + (r.ReadBack ? "yes" : "no") + " status=\"" +
                operationLook(r.Bank, r.Status).Text +
                "\" write-retries=" + std::to_string(r.WriteRetries) +
                " read-retries=" + std::to_string(r.ReadRetries) + "\n";
    }
    if (!run.Outcome().Message.empty())
        text += "message: " + run.Outcome().Message + "\n";
    return text + ethernetResultLine(run) + "\n\n";
}

} // namespace SerUpdate
