#include "UpdateSequence.h"

#include "ExitCodes.h"
#include "InputFile.h"
#include "SerialBackend.h"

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

// A stage label's status for what its operation's record shows.
TStageStatus stageStatus(TOperationStatus status, TContact contact) {
    switch (status) {
    case TOperationStatus::Erasing:
    case TOperationStatus::Writing:
    case TOperationStatus::WritingCheckWord:
        return TStageStatus::Writing;
    case TOperationStatus::ReadingBack:
    case TOperationStatus::Reading:
        return TStageStatus::ReadingBack;
    case TOperationStatus::Done:
        return TStageStatus::Done;
    case TOperationStatus::FileMissing:
        return TStageStatus::FileMissing;
    case TOperationStatus::FileUnusable:
        return TStageStatus::Error;
    case TOperationStatus::Error:
        // Called off or failed before the device was reached: the stage never began.
        return contact == TContact::Reached ? TStageStatus::Error : TStageStatus::Waiting;
    case TOperationStatus::ReadBackDiffers:
        return TStageStatus::ReadBackDiffers;
    case TOperationStatus::Protected:
        return TStageStatus::Protected;
    case TOperationStatus::Waiting:
    case TOperationStatus::Checking:
    case TOperationStatus::Skipped:
    case TOperationStatus::NoAnswer:
    case TOperationStatus::AddressUnusable:
        break;
    }
    return contact == TContact::Protected ? TStageStatus::Protected : TStageStatus::Waiting;
}

TInitStatus initStatus(TContact contact) {
    switch (contact) {
    case TContact::Reached:
        return TInitStatus::PortReady;
    case TContact::NotReached:
        return TInitStatus::NoPort;
    case TContact::Protected:
        return TInitStatus::Protected;
    case TContact::Waiting:
        break;
    }
    return TInitStatus::Waiting;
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

// The firmware, then the bank list; the first of them checks the protection.
TJob TUpdateSequence::job() const {
    TJob job;
    job.ProtectionAddress = kProtectionAddress;
    job.Protections = {kDeviceProtectionMarker};
    job.Timing = {timing_.StartPause, timing_.StagePause, wait_, {}};
    const auto stage = [&](TBankType bank, TMemoryArea area, const std::string& file, bool verify,
                           const std::optional<std::vector<std::uint8_t>>& given) {
        TJobOperation op;
        op.CheckProtection = job.Operations.empty();
        op.Bank = bank;
        op.Area = area;
        op.StartAddress = area.First;
        op.FileName = file;
        op.ReadBack = verify;
        if (given)
            op.Bytes = *given; // read or built by the caller, once for every unit
        job.Operations.push_back(std::move(op));
    };
    if (args_.Write_Firmware)
        stage(TBankType::Firmware, kFirmwareArea, args_.Firmware_File, args_.Read_Firmware,
              firmwareGiven_);
    if (args_.Write_Project)
        stage(TBankType::Configuration, kConfigurationArea, args_.BankPath(), args_.Read_Project,
              bankBytes_);
    return job;
}

void TUpdateSequence::Auto_Update() {
    running_ = true;
    const TWorkerFactory worker = makeTransport_
                                      ? linkWorkerFactory(makeTransport_, limits_)
                                      : serialWorkerFactory(args_.Port_Device, limits_, deviceFolder_);
    runner_ = std::make_unique<TRunner>(
        job(), workerDeviceFactory(worker, PortShown(), [this] { tick(); }), true);
    runner_->SetStop(stop_);
    runner_->SetStepWatch([this](bool running) {
        show();
        if (running)
            view_.Show_Progress(0); // not the last step's end while the first block is on its way
        view_.Set_Progress_Timer(running);
        if (!running)
            view_.Show_Progress(Progress_Percent());
    });
    show(true);
    runner_->Run();
    show();
    outcome_ = runner_->Outcome();
    running_ = false;
    ended_ = true;
}

void TUpdateSequence::Call_Off(bool bySignal) {
    outcome_ = calledOffOutcome(bySignal);
    show(true);
    ended_ = true;
}

// About every 10 ms while the runner waits for the device: the labels and the window's messages.
void TUpdateSequence::tick() {
    show();
    view_.Process_Messages();
}

// The labels and records from the runner's state; the view hears of changes only.
void TUpdateSequence::show(bool always) {
    const TRunState state = runner_ ? runner_->State() : TRunState{};
    const TInitStatus init = initStatus(state.Contact);
    TStageStatus stages[2] = {args_.Write_Firmware ? TStageStatus::Waiting : TStageStatus::NotRequested,
                              args_.Write_Project ? TStageStatus::Waiting : TStageStatus::NotRequested};
    TStageRecord* records[2] = {&firmwareRecord_, &projectRecord_};
    const std::string files[2] = {args_.Firmware_File, args_.BankPath()};
    const bool verify[2] = {args_.Read_Firmware, args_.Read_Project};
    std::size_t op = 0;
    for (int i = 0; i < 2; ++i) {
        *records[i] = {stages[i] != TStageStatus::NotRequested, files[i], 0, verify[i], stages[i]};
        if (stages[i] == TStageStatus::NotRequested)
            continue;
        if (runner_ && op < state.Statuses.size()) {
            const TOperationRecord& r = runner_->Records()[op];
            stages[i] = stageStatus(state.Statuses[op], state.Contact);
            *records[i] = {true, files[i], r.Size, verify[i], stages[i], r.WriteRetries,
                           r.ReadRetries, r.Sha256};
        }
        ++op;
    }
    const bool changed = init != init_ || stages[0] != firmware_ || stages[1] != project_;
    init_ = init;
    firmware_ = stages[0];
    project_ = stages[1];
    if (changed || always)
        view_.Show_Status(init_, firmware_, project_);
}

TProgress TUpdateSequence::Progress() const {
    TProgress p;
    if (!runner_)
        return p;
    const TRunState state = runner_->State();
    if (state.Current < runner_->Job().Operations.size())
        p.Stage = runner_->Job().Operations[state.Current].Bank == TBankType::Firmware
                      ? TStage::Firmware
                      : TStage::Project;
    p.ReadingBack = state.ReadingBack;
    p.Total = state.Total;
    p.Done = std::min(state.Done, state.Total);
    return p;
}

int TUpdateSequence::Progress_Percent() const {
    return runner_ ? runner_->Progress_Percent() : 0;
}

} // namespace SerUpdate
