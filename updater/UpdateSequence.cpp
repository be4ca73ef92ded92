#include "UpdateSequence.h"

#include "ExitCodes.h"
#include "InputFile.h"
#include "SerialBackend.h"
#include "Sha256.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace SerUpdate {

namespace {

constexpr std::uint32_t kSummaryGreen = 0x006400; // 7:1 and more against the window's grey
constexpr std::uint32_t kSummaryRed = 0x8B0000;
constexpr std::size_t kCompareChunk = 200;

const char* stageName(TStage stage) {
    return stage == TStage::Firmware ? "firmware" : "configuration";
}

TFailedStage failedStage(TStage stage) {
    return stage == TStage::Firmware ? TFailedStage::Firmware : TFailedStage::Config;
}

} // namespace

TStatusLook initLook(TInitStatus status) {
    switch (status) {
    case TInitStatus::Waiting:
        return {("Waiting..."), kBlack};
    case TInitStatus::PortReady:
        return {("OK"), kLime};
    case TInitStatus::NoPort:
        return {("Device Not Found"), kRed};
    case TInitStatus::Protected:
        return {("PROTECTION"), kRed};
    }
    return {};
}

TStatusLook summaryLook(const TOutcome& outcome, const std::string& reason) {
    if (outcome.ExitCode == Quillon::kExitOk)
        return {"Update complete", kSummaryGreen};
    const char* shared = Quillon::exitReason(outcome.ExitCode);
    std::string text = "Update failed: " + (!reason.empty()          ? reason
                                            : !outcome.Reason.empty() ? outcome.Reason
                                            : shared                  ? std::string(shared)
                                                                      : outcome.Message);
    if (outcome.DiffersAt)
        text += " at " + deviceAddressText(*outcome.DiffersAt);
    return {text, kSummaryRed};
}

std::string outcomeReason(const TOutcome& outcome, bool network) {
    return outcome.Reason.empty() ? linkExitReason(outcome.ExitCode, network) : outcome.Reason;
}

TOutcome calledOffOutcome(bool bySignal) {
    TOutcome outcome;
    outcome.ExitCode = Quillon::kExitInterrupted;
    outcome.Stage = TFailedStage::Init;
    outcome.Message = bySignal ? "interrupted before the run started; nothing was sent"
                               : "the window was closed before the run started; nothing was sent";
    outcome.Reason = bySignal ? "interrupted" : "cancelled";
    return outcome;
}

std::optional<std::size_t> firstDifference(std::span<const std::uint8_t> expected,
                                           std::span<const std::uint8_t> read) {
    const std::size_t common = std::min(expected.size(), read.size());
    const auto at = std::mismatch(expected.begin(), expected.begin() + common, read.begin());
    const auto offset = std::size_t(at.first - expected.begin());
    if (offset < common || read.size() < expected.size())
        return offset;
    return std::nullopt;
}

std::string deviceAddressText(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", address);
    return text;
}

std::string differsAtKey(const TOutcome& outcome) {
    return outcome.DiffersAt ? " differs_at=" + deviceAddressText(*outcome.DiffersAt)
                             : std::string();
}

int linkFaultExitCode(TLinkFault fault) {
    switch (fault) {
    case TLinkFault::Permission:
        return Quillon::kExitPortPermission;
    case TLinkFault::Busy:
        return Quillon::kExitPortBusy;
    case TLinkFault::NoAnswer:
        return Quillon::kExitNoAnswer;
    case TLinkFault::None:
    case TLinkFault::NotFound:
    case TLinkFault::AddressUnusable:
    case TLinkFault::Other:
        break;
    }
    return Quillon::kExitPortNotFound;
}

bool protectionPasses(std::uint32_t word, std::span<const std::uint32_t> accepted) {
    return word == 0 || std::find(accepted.begin(), accepted.end(), word) != accepted.end();
}

std::string protectedMessage(std::uint32_t word, const std::string& notDone) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(word));
    return std::string("the device is protected (protection word ") + hex + "); " + notDone;
}

std::string linkExitReason(int code, bool network) {
    if (network && code == Quillon::kExitPortNotFound)
        return "address not usable";
    const char* reason = Quillon::exitReason(code);
    return reason ? reason : "code " + std::to_string(code);
}

std::string errorResultLine(const TOutcome& outcome, const std::string& portKey,
                            const std::string& reason) {
    static constexpr const char* stages[] = {"init", "init", "firmware", "config"};
    return std::string("result=error stage=") + stages[int(outcome.Stage)] +
           " code=" + std::to_string(outcome.ExitCode) +
           (portKey.empty() ? std::string() : " port=" + portKey) + differsAtKey(outcome) +
           " reason=" + reason;
}

TStatusLook stageLook(TStage stage, TStageStatus status) {
    switch (status) {
    case TStageStatus::NotRequested:
        return {("Not Used"), kGrey};
    case TStageStatus::Waiting:
        return {("Waiting..."), kBlack};
    case TStageStatus::Done:
        return {("OK"), kLime};
    case TStageStatus::Writing:
        return {("Write in Progress..."), kDarkGreen};
    case TStageStatus::ReadingBack:
        return {("Read in Progress..."), kBlue};
    case TStageStatus::Error:
        return {("Error"), kRed};
    case TStageStatus::ReadBackDiffers:
        return {("Error After Read"), kRed};
    case TStageStatus::FileMissing:
        return {stage == TStage::Firmware ? ("File Firmware not found")
                                          : ("File Project not found"),
                kRed};
    case TStageStatus::Protected:
        return {("PROTECTION"), kRed};
    }
    return {};
}

TLocalTime localTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &seconds);
#else
    ::localtime_r(&seconds, &local);
#endif
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     int(ms)};
}

std::string readBackFileName(const std::string& folder, const std::string& prefix,
                             const TLocalTime& when) {
    std::string name = folder + prefix;
    for (int part :
         {when.Year, when.Month, when.Day, when.Hour, when.Minute, when.Second, when.Millisecond})
        name += std::to_string(part);
    return name + ".b79";
}

std::string folderOf(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string readBackFolderFor(const std::string& sourceFolder) {
#ifdef _WIN32
    return sourceFolder;
#else
    const std::string folder = sourceFolder.empty() ? std::string(".") : sourceFolder;
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return sourceFolder;
    // An installed firmware folder is read-only for its users.
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        cache = std::string(home) + "/.cache";
    else
        return sourceFolder;
    cache += "/quillon/";
    std::error_code ignored;
    std::filesystem::create_directories(cache, ignored);
    return cache;
#endif
}

bool folderWritable(const std::string& folder) {
#ifdef _WIN32
    (void)folder;
    return true;
#else
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
#endif
}

bool Compare_Files(const std::string& written, const std::string& readBack) {
    bool equal = false;
    {
        std::uint64_t size = 0, backSize = 0;
        TInputFileStatus status;
        const TFilePtr source = openRegularFile(written, size, status);
        const TFilePtr back = source ? openRegularFile(readBack, backSize, status) : nullptr;
        equal = source && back && backSize >= size;
        char a[kCompareChunk], b[kCompareChunk];
        while (equal) {
            const std::size_t got = std::fread(a, 1, sizeof a, source.get());
            if (got == 0)
                break;
            equal = std::fread(b, 1, got, back.get()) == got && std::equal(a, a + got, b);
        }
    }
    std::remove(readBack.c_str());
    return equal;
}

// ---- TUpdateSequence ----

TUpdateSequence::TUpdateSequence(TUpdateArgs args, TUpdateView& view, TSequenceTiming timing,
                                 TReplyLimits limits, std::string deviceFolder)
    : args_(std::move(args)), view_(view), timing_(timing), limits_(limits),
      deviceFolder_(std::move(deviceFolder)) {}

TUpdateSequence::~TUpdateSequence() = default;

int TUpdateSequence::Progress_Percent() const {
    if (!worker_)
        return 0;
    const std::int64_t start = worker_->AreaStart;
    const std::int64_t done = std::int64_t(worker_->Address) - start;
    const std::int64_t span = std::int64_t(worker_->AreaEnd) - start;
    if (done <= 0 || span <= 0)
        return 0;
    return int(std::min<std::int64_t>(100, done * 100 / span));
}

TProgress TUpdateSequence::Progress() const {
    TProgress p;
    p.Stage = activeStage_;
    p.ReadingBack = readingBack_;
    if (!worker_)
        return p;
    const std::int64_t start = worker_->AreaStart;
    const std::int64_t end = std::int64_t(worker_->AreaEnd) + 1;
    const std::int64_t at = worker_->Address;
    p.Total = std::uint64_t(std::max<std::int64_t>(0, end - start));
    p.Done = std::uint64_t(std::clamp<std::int64_t>(at - start, 0, std::int64_t(p.Total)));
    return p;
}

void TUpdateSequence::show() {
    view_.Show_Status(init_, firmware_, project_);
}

// A fixed pause ends early on a stop request; the wait for the next step then sees it.
void TUpdateSequence::pause(std::chrono::milliseconds duration) {
    pauseUnlessStopped(duration, stop_);
}

void TUpdateSequence::fail(TFailedStage stage, int code, std::string message) {
    if (outcome_.ExitCode != Quillon::kExitOk)
        return; // the first failure is the one reported
    outcome_ = {code, stage, std::move(message)};
}

// Processes window messages until the worker is idle, showing progress meanwhile.
void TUpdateSequence::waitForStep() {
    view_.Set_Progress_Timer(true);
    while (worker_->Request.load() != TRequest::Idle) {
        view_.Process_Messages();
        worker_->WaitUntilIdle(timing_.WaitStep);
    }
    // The worker has seen the request too, and may have ended the step before this loop did.
    if (stopRequested(stop_))
        fail(failedStage(activeStage_), Quillon::kExitInterrupted,
             "interrupted: the block in flight was answered, the rest was not sent");
    view_.Set_Progress_Timer(false);
    view_.Show_Progress(Progress_Percent());
}

void TUpdateSequence::startWorker() {
    worker_.reset();
    if (makeTransport_)
        worker_ = std::make_unique<Tarm_SER>(makeTransport_(), limits_);
    else
        worker_ = std::make_unique<Tarm_SER>(args_.Port_Device, limits_, deviceFolder_);
    worker_->SetStop(stop_);
    worker_->Start();
}

std::string TUpdateSequence::PortShown() const {
    return makeTransport_ ? args_.Port_Device : portDisplayName(args_.Port_Device, deviceFolder_);
}

std::string TUpdateSequence::PortKey() const {
    return resultPortKey(args_.Port_Device, deviceFolder_, bool(makeTransport_));
}

std::string resultPortKey(const std::string& port, const std::string& deviceFolder, bool network) {
    if (network)
        return port;
#ifdef _WIN32
    return portDisplayName(port, deviceFolder);
#else
    return devicePathForPort(port, deviceFolder);
#endif
}

void TUpdateSequence::Auto_Update() {
    running_ = true;
    outcome_ = {};
    init_ = TInitStatus::Waiting;
    firmware_ = args_.Write_Firmware ? TStageStatus::Waiting : TStageStatus::NotRequested;
    project_ = args_.Write_Project ? TStageStatus::Waiting : TStageStatus::NotRequested;
    firmwareRecord_ = {args_.Write_Firmware, args_.Firmware_File, 0, args_.Read_Firmware,
                       firmware_};
    projectRecord_ = {args_.Write_Project, args_.BankPath(), 0, args_.Read_Project, project_};
    show();
    // Every file is read before the port is opened: a file problem sends not a single frame.
    if (!filesUsable()) {
        firmwareRecord_.Status = firmware_;
        projectRecord_.Status = project_;
        running_ = false;
        ended_ = true;
        return;
    }
    startWorker();
    pause(timing_.StartPause);
    if (checkDevice()) {
        init_ = TInitStatus::PortReady;
        show();
        pause(timing_.StagePause);
        if (stopped())
            fail(TFailedStage::Init, Quillon::kExitInterrupted,
                 "interrupted before anything was written");
        else if (args_.Write_Firmware)
            firmwareStage();
        pause(timing_.StagePause);
        if (firmware_ != TStageStatus::Done && firmware_ != TStageStatus::NotRequested) {
            pause(timing_.StagePause);
        } else if (args_.Write_Project && stopped()) {
            fail(TFailedStage::Config, Quillon::kExitInterrupted,
                 "interrupted before the configuration was written");
        } else if (args_.Write_Project) {
            projectStage();
            if (project_ == TStageStatus::Done)
                pause(timing_.StagePause);
        }
    }
    firmwareRecord_.Status = firmware_;
    projectRecord_.Status = project_;
    running_ = false;
    ended_ = true;
}

void TUpdateSequence::Call_Off(bool bySignal) {
    outcome_ = calledOffOutcome(bySignal);
    firmwareRecord_ = {args_.Write_Firmware, args_.Firmware_File, 0, args_.Read_Firmware,
                       firmware_};
    projectRecord_ = {args_.Write_Project, args_.BankPath(), 0, args_.Read_Project, project_};
    ended_ = true;
}

// Reads the protection word, within the worker's own limits. No port, or no answer at all, means
// no device; a word other than 0 and the marker means a protected device. With a wait, a port
// that is not there (yet) and a device that does not answer are tried again until it has passed.
bool TUpdateSequence::checkDevice() {
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    for (;;) {
        const bool lastTry = std::chrono::steady_clock::now() >= deadline;
        if (tryDevice(lastTry))
            return protectionOk_;
        if (lastTry || outcome_.ExitCode != Quillon::kExitOk)
            break;
        if (pauseUnlessStopped(std::chrono::milliseconds(200), stop_)) {
            fail(TFailedStage::Init, Quillon::kExitInterrupted, "interrupted before anything was written");
            break;
        }
        if (worker_->PortOpen.load() != 1)
            startWorker(); // the node may have appeared: open it anew
    }
    init_ = TInitStatus::NoPort;
    show();
    return false;
}

// One protection read; true when the device answered. A failure that waiting cannot mend is
// recorded at once, the others only on the last try.
bool TUpdateSequence::tryDevice(bool lastTry) {
    worker_->StartProtectionRead();
    while (!worker_->WaitUntilIdle(timing_.WaitStep))
        view_.Process_Messages();
    if (stopRequested(stop_))
        fail(TFailedStage::Init, Quillon::kExitInterrupted, "interrupted before anything was written");
    if (worker_->PortOpen.load() != 1) {
        const std::string why = "cannot open " + PortShown() + ": " + worker_->PortError();
        const TLinkFault fault = worker_->PortFault();
        if (fault == TLinkFault::Permission)
            fail(TFailedStage::Init, linkFaultExitCode(fault),
                 why + "; this user may not use the port. Join the group that owns it (on most "
                       "systems \"dialout\": sudo usermod -aG dialout $USER), then log in again");
        else if (lastTry)
            fail(TFailedStage::Init, linkFaultExitCode(fault),
                 fault == TLinkFault::Busy ? why + "; another program holds the port" : why);
        return false;
    }
    if (worker_->Failed) {
        if (lastTry)
            fail(TFailedStage::Init, Quillon::kExitNoAnswer,
                 "no answer from the device on " + PortShown());
        return false;
    }
    const std::uint32_t word = worker_->ProtectionWord;
    protectionOk_ = protectionPasses(word, std::array{kDeviceProtectionMarker});
    if (!protectionOk_) {
        init_ = TInitStatus::Protected;
        firmware_ = project_ = TStageStatus::Protected;
        fail(TFailedStage::Init, Quillon::kExitProtected,
             protectedMessage(word, "nothing was written"));
        show();
    }
    return true;
}

// Reads a stage's file once, into bytes: that copy is hashed, sent and compared, whatever
// happens to the file meanwhile. Refuses it before anything is sent: missing, unreadable or not
// a regular file shows "file not found"; empty or larger than its area shows "Error".
bool TUpdateSequence::fileUsable(TStage stage, const std::string& file, TMemoryArea area,
                                 TStageRecord& record, TStageStatus& shown,
                                 std::vector<std::uint8_t>& bytes) {
    const TInputFileStatus status = readInputFile(file, area.Size(), bytes);
    record.Size = bytes.size();
    const std::string what = std::string(stageName(stage)) + " file " + file;
    switch (status) {
    case TInputFileStatus::Ok: {
        TSha256 sha;
        sha.Update(bytes);
        record.Sha256 = sha.HexDigest();
        return true;
    }
    case TInputFileStatus::Missing:
        shown = TStageStatus::FileMissing;
        fail(failedStage(stage), Quillon::kExitFile, what + " not found or not readable");
        break;
    case TInputFileStatus::NotRegular:
        shown = TStageStatus::FileMissing;
        fail(failedStage(stage), Quillon::kExitFile, what + " is not a regular file");
        break;
    case TInputFileStatus::Empty:
        shown = TStageStatus::Error;
        fail(failedStage(stage), Quillon::kExitFile, what + " is empty");
        break;
    case TInputFileStatus::TooLarge:
        shown = TStageStatus::Error;
        fail(failedStage(stage), Quillon::kExitFile,
             what + " holds more bytes than its area's " + std::to_string(area.Size()));
        break;
    }
    show();
    return false;
}

// Bytes the caller has read or built already: they stand for the stage's file.
void TUpdateSequence::takeGiven(const std::vector<std::uint8_t>& given, TStageRecord& record,
                                std::vector<std::uint8_t>& bytes) {
    bytes = given;
    record.Size = bytes.size();
    TSha256 sha;
    sha.Update(bytes);
    record.Sha256 = sha.HexDigest();
}

// Reads each file a stage will send, once; the bytes are those sent, compared and hashed.
bool TUpdateSequence::filesUsable() {
    if (args_.Write_Firmware) {
        if (firmwareGiven_)
            takeGiven(*firmwareGiven_, firmwareRecord_, firmwareBytes_);
        else if (!fileUsable(TStage::Firmware, args_.Firmware_File, kFirmwareArea,
                             firmwareRecord_, firmware_, firmwareBytes_))
            return false;
    }
    if (!args_.Write_Project)
        return true;
    if (!bankBytes_)
        return fileUsable(TStage::Project, args_.BankPath(), kConfigurationArea, projectRecord_,
                          project_, projectBytes_);
    takeGiven(*bankBytes_, projectRecord_, projectBytes_); // built in memory, no file behind it
    return true;
}

void TUpdateSequence::firmwareStage() {
    activeStage_ = TStage::Firmware;
    firmware_ = runStage(TStage::Firmware, args_.Firmware_File, kFirmwareArea,
                         std::move(firmwareBytes_), firmwareRecord_, firmware_);
    show();
}

void TUpdateSequence::projectStage() {
    activeStage_ = TStage::Project;
    readingBack_ = false;
    view_.Show_Progress(0);
    project_ = runStage(TStage::Project, args_.BankPath(), kConfigurationArea,
                        std::move(projectBytes_), projectRecord_, project_);
    show();
}

int TUpdateSequence::Start_Write(TMemoryArea area, std::vector<std::uint8_t> bytes) {
    return worker_->StartWriteBytes(area, std::move(bytes));
}

// Writes the file's bytes into area and, when asked, reads them back and compares. A write whose
// blocks kept failing ends the stage with an error and no read-back. A write that did not start
// is followed by the requested read-back all the same, which then decides the stage: the device
// may hold the file already.
TStageStatus TUpdateSequence::runStage(TStage stage, const std::string& file, TMemoryArea area,
                                       std::vector<std::uint8_t> bytes, TStageRecord& record,
                                       TStageStatus& shown) {
    readingBack_ = false;
    const int started = Start_Write(area, bytes);
    shown = started == kStarted ? TStageStatus::Writing : TStageStatus::Error;
    show();
    if (started == kStarted)
        waitForStep();
    record.WriteRetries = worker_->Retries;
    pause(timing_.StagePause);
    if (started == kStarted && worker_->Failed) {
        fail(failedStage(stage), Quillon::kExitTransfer,
             std::string("the ") + stageName(stage) +
                 " write failed: a block was refused after all tries, or the device was lost");
        return TStageStatus::Error;
    }
    const std::string notStarted =
        std::string("cannot send the ") + stageName(stage) + " file " + file;
    if (!record.Verify) {
        if (started == kStarted)
            return TStageStatus::Done;
        fail(failedStage(stage), Quillon::kExitFile, notStarted);
        return TStageStatus::Error;
    }
    const std::uint32_t length = started == kStarted ? std::uint32_t(bytes.size()) : 0; // 0: all
    const TOutcome before = outcome_;
    const TStageStatus status = readBackAndCompare(stage, file, area, length, bytes, record, shown);
    if (started != kStarted && status != TStageStatus::Done) {
        // The write that did not start is the cause, not what the read-back then found.
        outcome_ = before;
        fail(failedStage(stage), Quillon::kExitFile, notStarted);
    }
    return status;
}

// The read-back stays in memory: no file is made for it, so none can be planted.
TStageStatus TUpdateSequence::readBackAndCompare(TStage stage, const std::string& file,
                                                 TMemoryArea area, std::uint32_t length,
                                                 const std::vector<std::uint8_t>& sent,
                                                 TStageRecord& record, TStageStatus& shown) {
    view_.Show_Progress(0);
    readingBack_ = true;
    if (worker_->StartReadToMemory(area, length) != kStarted) {
        fail(failedStage(stage), Quillon::kExitTransfer,
             std::string("the ") + stageName(stage) + " read-back did not start");
        return TStageStatus::Error;
    }
    shown = TStageStatus::ReadingBack;
    show();
    waitForStep();
    record.ReadRetries = worker_->Retries;
    if (worker_->Failed) {
        fail(failedStage(stage), Quillon::kExitTransfer,
             std::string("the ") + stageName(stage) +
                 " read-back failed: a block did not come after all tries, or the device was lost");
        return TStageStatus::Error;
    }
    const std::optional<std::size_t> differs = firstDifference(sent, worker_->ReadBack());
    if (!differs)
        return TStageStatus::Done;
    const std::uint32_t address = area.First + std::uint32_t(*differs);
    fail(failedStage(stage), Quillon::kExitVerify,
         std::string("the ") + stageName(stage) + " read back differs from " + file + " from " +
             deviceAddressText(address) + " on");
    outcome_.DiffersAt = address;
    return TStageStatus::ReadBackDiffers;
}

} // namespace SerUpdate
