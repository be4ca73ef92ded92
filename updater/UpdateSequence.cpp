#include "UpdateSequence.h"

#include "ExitCodes.h"
#include "SerialBackend.h"

namespace SerUpdate {

namespace {

constexpr std::uint32_t kSummaryGreen = 0x006400; // 7:1 and more against the window's grey
constexpr std::uint32_t kSummaryRed = 0x8B0000;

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
    // Reached only by a value outside the enumerators; the look is then an empty text in black
    // (0).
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

// The stage matters only for FileMissing; the other statuses look alike on both labels.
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

// A network address is used as given. For a serial port the word is the display name on Windows
// and the device path elsewhere.
std::string resultPortKey(const std::string& port, const std::string& deviceFolder, bool network) {
    if (network)
        return port;
#ifdef _WIN32
    return portDisplayName(port, deviceFolder);
#else
    return devicePathForPort(port, deviceFolder);
#endif
}

TJob updateJob(const TUpdateArgs& args, TSequenceTiming timing, std::chrono::milliseconds wait,
               const std::vector<std::uint8_t>* firmware, const std::vector<std::uint8_t>* bank) {
    TJob job;
    job.ProtectionAddress = kProtectionAddress;
    job.Protections = {kDeviceProtectionMarker};
    job.Timing = {timing.StartPause, timing.StagePause, wait, {}};
    const auto stage = [&](TBankType bank, TMemoryArea area, const std::string& file, bool verify,
                           const std::vector<std::uint8_t>* given) {
        TJobOperation op;
        op.CheckProtection = job.Operations.empty();
        op.Bank = bank;
        op.Area = area;
        op.StartAddress = area.First;
        op.FileName = file;
        op.ReadBack = verify;
        if (given)
            op.Bytes = *given;
        job.Operations.push_back(std::move(op));
    };
    if (args.Write_Firmware)
        stage(TBankType::Firmware, kFirmwareArea, args.Firmware_File, args.Read_Firmware,
              firmware);
    if (args.Write_Project)
        stage(TBankType::Configuration, kConfigurationArea, args.BankPath(), args.Read_Project,
              bank);
    return job;
}

std::string stepWord(const TRunState& state) {
    if (state.Contact == TContact::Waiting)
        return "checking";
    return std::string(stageWord(state.Bank)) + (state.ReadingBack ? " verify" : "");
}

std::unique_ptr<TRunner> TUpdateSequence::runner() const {
    const TWorkerFactory worker = makeTransport_
                                      ? linkWorkerFactory(makeTransport_, limits_)
                                      : serialWorkerFactory(args_.Port_Device, limits_, deviceFolder_);
    return std::make_unique<TRunner>(updateJob(args_, timing_, wait_),
                                     workerDeviceFactory(worker, PortShown()), true);
}

void TUpdateSequence::Auto_Update() {
    running_ = true;
    runner_ = runner();
    runner_->SetStop(stop_);
    runner_->SetTick([this] { tick(); });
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
    runner_ = runner();
    runner_->Call_Off(bySignal);
    outcome_ = runner_->Outcome();
    show(true);
    ended_ = true;
}

// About every 10 ms while the runner waits for the device: the labels and the window's messages.
void TUpdateSequence::tick() {
    show();
    view_.Process_Messages();
}

// The runner's operation of a stage, when it was requested.
std::optional<std::size_t> TUpdateSequence::operationOf(TStage stage) const {
    if (stage == TStage::Firmware)
        return args_.Write_Firmware ? std::optional<std::size_t>(0) : std::nullopt;
    return args_.Write_Project ? std::optional<std::size_t>(args_.Write_Firmware ? 1 : 0)
                               : std::nullopt;
}

TStageStatus TUpdateSequence::statusOf(TStage stage, const TRunState& state) const {
    const std::optional<std::size_t> op = operationOf(stage);
    if (!op)
        return TStageStatus::NotRequested;
    return *op < state.Statuses.size() ? stageStatus(state.Statuses[*op], state.Contact)
                                       : TStageStatus::Waiting;
}

std::span<const TOperationRecord> TUpdateSequence::Records() const {
    return runner_ ? std::span<const TOperationRecord>(runner_->Records())
                   : std::span<const TOperationRecord>();
}

const TOperationRecord* TUpdateSequence::Record(TStage stage) const {
    const std::optional<std::size_t> op = operationOf(stage);
    return runner_ && op ? &runner_->Records()[*op] : nullptr;
}

// The labels from the runner's state; the view hears of changes only.
void TUpdateSequence::show(bool always) {
    const TRunState state = State();
    const TInitStatus init = initStatus(state.Contact);
    const TStageStatus firmware = statusOf(TStage::Firmware, state);
    const TStageStatus project = statusOf(TStage::Project, state);
    const bool changed = init != init_ || firmware != firmware_ || project != project_;
    init_ = init;
    firmware_ = firmware;
    project_ = project;
    if (changed || always)
        view_.Show_Status(init_, firmware_, project_);
}

int TUpdateSequence::Progress_Percent() const {
    return runner_ ? runner_->Progress_Percent() : 0;
}

} // namespace SerUpdate
