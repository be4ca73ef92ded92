#include "UnitReading.h"

#include "BankFormat.h"
#include "DeviceFamily.h"
#include "ExitCodes.h"
#include "InputFile.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace SerUpdate {

TWorkerFactory workerFactory(const TNamedOptions& options, const TEngineSettings& settings) {
    TReplyLimits limits = settings.Limits;
    limits.MaxTries = options.Tries;
    return settings.TransportFactory
               ? linkWorkerFactory(settings.TransportFactory, limits)
               : serialWorkerFactory(options.Update.Port_Device, limits, settings.DeviceFolder);
}

// ---- TUnitReader ----

TUnitReader::TUnitReader(THardware map, TWorkerFactory makeWorker, std::string device,
                         TUpdateView& view)
    : map_(std::move(map)), makeWorker_(std::move(makeWorker)), device_(std::move(device)),
      view_(view) {}

TUnitReader::~TUnitReader() = default;

// Only the first failure is kept. It replaces the whole outcome, so anything added to the outcome,
// such as DiffersAt, must be set after this call.
void TUnitReader::fail(TFailedStage stage, int code, std::string message) {
    if (result_.Outcome.ExitCode == Quillon::kExitOk)
        result_.Outcome = {code, stage, std::move(message)};
}

// The reads of read, or the comparisons of a verification; the first operation reaches the
// unit (through its application when asked) and checks its protection.
TJob TUnitReader::job(const TReadOptions& read, const TUpdateArgs& files) const {
    TJob job;
    job.ApplicationPort = reach_.GoToBootPort;
    job.ProtectionAddress = map_.ProtectionAddress;
    job.Protections = map_.Protections;
    job.SparedWhenProtected = "nothing was read";
    job.SilenceHint = reach_.SilenceHint;
    job.Timing.ReachWait = wait_;
    job.Timing.BootWait = reach_.BootWait;
    const auto add = [&](TOperationKind kind, TBankType bank, std::uint32_t length,
                         const std::string& file) {
        TJobOperation op;
        op.Kind = kind;
        op.CheckProtection = job.Operations.empty();
        op.GoToBootBefore = job.Operations.empty() && reach_.GoToBootPort != 0;
        op.Bank = bank;
        op.Area = bank == TBankType::Firmware ? map_.Firmware : map_.Configuration;
        op.StartAddress = op.Area.First;
        op.Length = length;
        op.FileName = file;
        job.Operations.push_back(std::move(op));
    };
    const bool list = map_.Kind == ConfigurationKind::BankList;
    switch (read.Action) {
    case TReadAction::ReadConfig:
    case TReadAction::ShowConfig:
        add(TOperationKind::Read, TBankType::Configuration,
            std::uint32_t(list ? Quillon::kBankListSize : Quillon::kBankImageSize), read.File);
        break;
    case TReadAction::ReadFirmware:
        add(TOperationKind::Read, TBankType::Firmware, read.Length, read.File);
        break;
    case TReadAction::VerifyOnly:
        if (files.Write_Firmware)
            add(TOperationKind::Verify, TBankType::Firmware, 0, files.Firmware_File);
        if (files.Write_Project)
            add(TOperationKind::Verify, TBankType::Configuration, 0, files.BankPath());
        break;
    case TReadAction::None:
        break;
    }
    return job;
}

TReadResult TUnitReader::Run(const TReadOptions& read, const TUpdateArgs& files) {
    result_ = {};
    if (read.Action == TReadAction::ReadConfig || read.Action == TReadAction::ReadFirmware) {
        if (const std::string error = checkOutputFile(read.File); !error.empty()) {
            fail(TFailedStage::Init, Quillon::kExitFile, error);
            return result_;
        }
    }
    runner_ = std::make_unique<TRunner>(job(read, files), workerDeviceFactory(makeWorker_, device_),
                                        true);
    runner_->SetStop(stop_);
    runner_->SetTick([this] { view_.Process_Messages(); });
    runner_->SetStepWatch([this](bool running) { view_.Set_Progress_Timer(running); });
    runner_->Run();
    result_.Outcome = runner_->Outcome();
    if (result_.Outcome.ExitCode != Quillon::kExitOk || runner_->Records().empty())
        return result_;
    const std::vector<std::uint8_t>& area = runner_->Records().front().Bytes;
    if (read.Action == TReadAction::ReadFirmware)
        readFirmware(read, area);
    else if (read.Action != TReadAction::VerifyOnly)
        readConfiguration(read, area);
    return result_;
}

void TUnitReader::readConfiguration(const TReadOptions& read,
                                    const std::vector<std::uint8_t>& area) {
    const bool list = map_.Kind == ConfigurationKind::BankList;
    const ConfigurationReading reading = Read_Configuration(area, map_.Kind);
    switch (reading.status) {
    case ConfigurationStatus::None:
        result_.ConfigNone = true;
        result_.Outcome.Message =
            read.Action == TReadAction::ReadConfig
                ? "the configuration area holds no configuration; " + read.File + " was not written"
                : "the configuration area holds no configuration";
        return;
    case ConfigurationStatus::Invalid:
        fail(TFailedStage::Config, Quillon::kExitVerify,
             "the configuration area does not hold a valid " +
                 std::string(list ? "bank.bin" : "bank_k.bin") + ": " + reading.error);
        return;
    case ConfigurationStatus::Present:
        break;
    }
    if (read.Action == TReadAction::ShowConfig)
        result_.Lines = reading.lines;
    else if (!writeFileAtomically(read.File, reading.bank))
        fail(TFailedStage::Config, Quillon::kExitFile, "cannot write " + read.File);
}

// The runner has read exactly the bytes asked for, or failed: only those reach the file.
void TUnitReader::readFirmware(const TReadOptions& read, const std::vector<std::uint8_t>& area) {
    if (!writeFileAtomically(read.File, area))
        fail(TFailedStage::Firmware, Quillon::kExitFile, "cannot write " + read.File);
}

// ---- the run without a window ----

std::string readingResultLine(const TReadOptions& read, const TUpdateArgs& files,
                              const TReadResult& result, const std::string& portKey,
                              bool network) {
    const TOutcome& o = result.Outcome;
    const std::string port = " port=" + portKey;
    if (o.ExitCode != Quillon::kExitOk)
        return errorResultLine(o, portKey, linkExitReason(o.ExitCode, network));
    switch (read.Action) {
    case TReadAction::ReadConfig:
        return (result.ConfigNone ? "result=ok config=none" : "result=ok config=read") + port;
    case TReadAction::ShowConfig:
        return (result.ConfigNone ? "result=ok config=none" : "result=ok config=shown") + port;
    case TReadAction::ReadFirmware:
        return "result=ok firmware=read" + port;
    case TReadAction::VerifyOnly:
    case TReadAction::None:
        break;
    }
    return okResultLine(files.Write_Firmware, files.Write_Project, true, portKey);
}

namespace {

const char* actionWord(TReadAction action) {
    switch (action) {
    case TReadAction::ReadConfig:
        return "read-config";
    case TReadAction::ReadFirmware:
        return "read-firmware";
    case TReadAction::ShowConfig:
        return "show-config";
    case TReadAction::VerifyOnly:
    case TReadAction::None:
        break;
    }
    return "verify-only";
}

std::string readingLogRecord(const TNamedOptions& options, const std::string& resultLine,
                             const TReadResult& result, const TLocalTime& start) {
    std::string read = std::string("read: ") + actionWord(options.Read.Action);
    if (!options.Read.File.empty())
        read += " file=" + options.Read.File;
    if (options.Update.Write_Firmware)
        read += " firmware=" + options.Update.Firmware_File;
    if (options.Update.Write_Project)
        read += " config=" + options.Update.BankPath();
    return logRecord(start, "port=" + options.Update.Port_Device, {read}, result.Outcome,
                     resultLine);
}

} // namespace

int runReading(const TNamedOptions& options, const THardware& map, const TWorkerFactory& makeWorker,
               const std::string& programName, const std::string& portKey, bool network,
               TStopFlag stop, const TReadingReach& reach) {
    if (const std::string error = options.LogFile.empty() ? "" : checkLogFile(options.LogFile);
        !error.empty())
        return refuseRun(programName, error,
                         errorResultLine({Quillon::kExitFile, TFailedStage::Init, {}}, portKey,
                                         linkExitReason(Quillon::kExitFile, false)));
    const TLocalTime start = localTimeNow();
    TConsoleView view(stderr, isTerminal(stderr));
    TUnitReader reader(map, makeWorker, options.Update.Port_Device, view);
    reader.SetWait(std::chrono::seconds(options.WaitSeconds));
    reader.SetStop(stop);
    reader.SetReach(reach);
    view.Attach([&reader] { return reader.State(); });
    const TReadResult result = reader.Run(options.Read, options.Update);
    const std::string line =
        readingResultLine(options.Read, options.Update, result, portKey, network);
    return finishRun(TRunEnd{programName, result.Outcome, result.Lines, line,
                             readingLogRecord(options, line, result, start), options.LogFile,
                             start});
}

} // namespace SerUpdate
