#include "UnitReading.h"

#include "BankFormat.h"
#include "DeviceFamily.h"
#include "ExitCodes.h"
#include "InputFile.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace SerUpdate {

namespace {

constexpr std::chrono::milliseconds kRetryPause{200};

const char* areaName(TStage stage) {
    return stage == TStage::Firmware ? "firmware" : "configuration";
}

TFailedStage failedStage(TStage stage) {
    return stage == TStage::Firmware ? TFailedStage::Firmware : TFailedStage::Config;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

std::uint32_t parseProtection(const char* text) {
    return std::uint32_t(std::strtoul(text, nullptr, 16));
}

} // namespace

TUnitMap oldHardwareMap() {
    return {kFirmwareArea,
            kConfigurationArea,
            kProtectionAddress,
            {kDeviceProtectionMarker},
            ConfigurationKind::BankList};
}

TUnitMap newHardwareMap() {
    return {kNewFirmwareArea,
            kNewConfigurationArea,
            kNewProtectionAddress,
            {parseProtection(Quillon::kDeviceFamilyProtection)},
            ConfigurationKind::BankImage};
}

TWorkerFactory workerFactory(const TNamedOptions& options, const TEngineSettings& settings) {
    TReplyLimits limits = settings.Limits;
    limits.MaxTries = options.Tries;
    if (settings.TransportFactory)
        return [limits, make = settings.TransportFactory] {
            return std::make_unique<Tarm_SER>(make(), limits);
        };
    return [limits, port = options.Update.Port_Device, folder = settings.DeviceFolder] {
        return std::make_unique<Tarm_SER>(port, limits, folder);
    };
}

std::string checkOutputFile(const std::string& path) {
    if (isFolder(path))
        return path + " is a folder, not a file that can be written";
    if (existsAsNonRegular(path))
        return path + " exists and is not a regular file; it is not replaced";
    const std::string probe = siblingName(path, ".probe");
    if (!createNewFile(probe))
        return "cannot create a file in the folder of " + path;
    std::remove(probe.c_str());
    return {};
}

// ---- TUnitReader ----

TUnitReader::TUnitReader(TUnitMap map, TWorkerFactory makeWorker, std::string device,
                         TUpdateView& view)
    : map_(std::move(map)), makeWorker_(std::move(makeWorker)), device_(std::move(device)),
      view_(view) {}

TProgress TUnitReader::Progress() const {
    TProgress p;
    p.Stage = stage_;
    p.ReadingBack = true;
    if (!worker_)
        return p;
    const std::int64_t start = worker_->AreaStart;
    const std::int64_t total = std::int64_t(worker_->AreaEnd) + 1 - start;
    p.Total = std::uint64_t(std::max<std::int64_t>(0, total));
    p.Done = std::uint64_t(
        std::clamp<std::int64_t>(std::int64_t(worker_->Address) - start, 0, std::int64_t(p.Total)));
    return p;
}

// A stop request ends the run as failed in the stage it reached; true when one was raised.
bool TUnitReader::interrupted(TFailedStage stage) {
    if (!stopRequested(stop_))
        return false;
    fail(stage, Quillon::kExitInterrupted, "interrupted: the block in flight was answered, nothing more was read");
    return true;
}

void TUnitReader::fail(TFailedStage stage, int code, std::string message) {
    if (result_.Outcome.ExitCode == Quillon::kExitOk)
        result_.Outcome = {code, stage, std::move(message)};
}

TReadResult TUnitReader::Run(const TReadOptions& read, const TUpdateArgs& files) {
    result_ = {};
    // What a verification compares is read before the unit is asked anything.
    std::vector<std::uint8_t> firmware, bank;
    const struct {
        TStage stage;
        bool given;
        std::string file;
        std::vector<std::uint8_t>& bytes;
        TMemoryArea area;
    } compared[] = {
        {TStage::Firmware, files.Write_Firmware, files.Firmware_File, firmware, map_.Firmware},
        {TStage::Project, files.Write_Project, files.BankPath(), bank, map_.Configuration},
    };
    if (read.Action == TReadAction::VerifyOnly) {
        for (const auto& c : compared) {
            if (c.given && readInputFile(c.file, c.area.Size(), c.bytes) != TInputFileStatus::Ok) {
                fail(failedStage(c.stage), Quillon::kExitFile,
                     std::string("the ") + areaName(c.stage) + " file " + c.file +
                         " is missing, unreadable, empty or larger than its area");
                return result_;
            }
        }
    }
    if (read.Action == TReadAction::ReadConfig || read.Action == TReadAction::ReadFirmware) {
        if (const std::string error = checkOutputFile(read.File); !error.empty()) {
            fail(TFailedStage::Init, Quillon::kExitFile, error);
            return result_;
        }
    }
    if (!reachUnit())
        return result_;
    switch (read.Action) {
    case TReadAction::ReadConfig:
    case TReadAction::ShowConfig:
        readConfiguration(read);
        break;
    case TReadAction::ReadFirmware:
        readFirmware(read);
        break;
    case TReadAction::VerifyOnly:
        for (const auto& c : compared)
            if (c.given && result_.Outcome.ExitCode == Quillon::kExitOk)
                verify(c.stage, c.file, c.bytes, c.area);
        break;
    case TReadAction::None:
        break;
    }
    return result_;
}

// Reads the protection word, again and again while the wait lasts: true when the unit answered
// with a word that lets it be read. A protected unit is read no further.
bool TUnitReader::reachUnit() {
    if (reach_.GoToBootPort != 0)
        goToBoot();
    const auto wait = reach_.GoToBootPort != 0 ? std::max(wait_, reach_.BootWait) : wait_;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const bool lastTry = std::chrono::steady_clock::now() >= deadline;
        worker_ = makeWorker_();
        worker_->SetStop(stop_);
        worker_->Start();
        if (tryUnit(lastTry))
            return result_.Outcome.ExitCode == Quillon::kExitOk;
        if (lastTry || result_.Outcome.ExitCode != Quillon::kExitOk)
            return false;
        if (pauseUnlessStopped(kRetryPause, stop_))
            return !interrupted(TFailedStage::Init);
    }
}

// 09 to the application port: the application hands over to the boot loader, which is then
// waited for as a unit that does not answer yet.
void TUnitReader::goToBoot() {
    worker_ = makeWorker_();
    worker_->Start();
    if (worker_->StartGoToBoot(reach_.GoToBootPort) == kStarted)
        while (!worker_->WaitUntilIdle(std::chrono::milliseconds(10)))
            view_.Process_Messages();
}

bool TUnitReader::tryUnit(bool lastTry) {
    worker_->StartProtectionRead(map_.ProtectionAddress);
    while (!worker_->WaitUntilIdle(std::chrono::milliseconds(10)))
        view_.Process_Messages();
    if (interrupted(TFailedStage::Init))
        return true; // answered or not, the run ends here
    if (worker_->PortOpen.load() != 1) {
        const std::string why = "cannot open " + device_ + ": " + worker_->PortError();
        const TLinkFault fault = worker_->PortFault();
        if (fault == TLinkFault::Permission)
            fail(TFailedStage::Init, linkFaultExitCode(fault),
                 why + "; this user may not use the port");
        else if (lastTry)
            fail(TFailedStage::Init, linkFaultExitCode(fault),
                 fault == TLinkFault::NoAnswer ? why + reach_.SilenceHint : why);
        return false;
    }
    if (worker_->Failed) {
        if (lastTry)
            fail(TFailedStage::Init, Quillon::kExitNoAnswer,
                 "no answer from the device on " + device_ + reach_.SilenceHint);
        return false;
    }
    const std::uint32_t word = worker_->ProtectionWord;
    if (!protectionPasses(word, map_.Protections))
        fail(TFailedStage::Init, Quillon::kExitProtected,
             protectedMessage(word, "nothing was read"));
    return true;
}

// Reads length bytes of area (0: all of it) into the worker's memory, showing the progress.
bool TUnitReader::readArea(TStage stage, TMemoryArea area, std::uint32_t length) {
    stage_ = stage;
    if (worker_->StartReadToMemory(area, length) != kStarted) {
        fail(failedStage(stage), Quillon::kExitTransfer,
             std::string("the ") + areaName(stage) + " read did not start");
        return false;
    }
    view_.Set_Progress_Timer(true);
    while (!worker_->WaitUntilIdle(std::chrono::milliseconds(10)))
        view_.Process_Messages();
    view_.Set_Progress_Timer(false);
    if (interrupted(failedStage(stage)))
        return false;
    if (worker_->Failed) {
        fail(failedStage(stage), Quillon::kExitTransfer,
             std::string("reading the ") + areaName(stage) +
                 " area failed: a block did not come after all tries, or the device was lost");
        return false;
    }
    return true;
}

void TUnitReader::readConfiguration(const TReadOptions& read) {
    const bool list = map_.Kind == ConfigurationKind::BankList;
    const auto size = std::uint32_t(list ? Quillon::kBankListSize : Quillon::kBankImageSize);
    if (!readArea(TStage::Project, map_.Configuration, size))
        return;
    const ConfigurationReading reading = Read_Configuration(worker_->ReadBack(), map_.Kind);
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

void TUnitReader::readFirmware(const TReadOptions& read) {
    if (!readArea(TStage::Firmware, map_.Firmware, read.Length))
        return;
    const std::vector<std::uint8_t>& back = worker_->ReadBack();
    const std::size_t size = read.Length > 0 ? read.Length : map_.Firmware.Size();
    if (back.size() < size) {
        fail(TFailedStage::Firmware, Quillon::kExitTransfer,
             "reading the firmware area failed: fewer bytes came than were asked for");
        return;
    }
    if (!writeFileAtomically(read.File, std::span(back).first(size)))
        fail(TFailedStage::Firmware, Quillon::kExitFile, "cannot write " + read.File);
}

void TUnitReader::verify(TStage stage, const std::string& file,
                         const std::vector<std::uint8_t>& bytes, TMemoryArea area) {
    if (!readArea(stage, area, std::uint32_t(bytes.size())))
        return;
    const std::optional<std::size_t> differs = firstDifference(bytes, worker_->ReadBack());
    if (!differs)
        return;
    const std::uint32_t address = area.First + std::uint32_t(*differs);
    fail(failedStage(stage), Quillon::kExitVerify,
         std::string("the ") + areaName(stage) + " area differs from " + file + " from " +
             deviceAddressText(address) + " on");
    result_.Outcome.DiffersAt = address;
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
    return std::string("result=ok firmware=") + (files.Write_Firmware ? "ok" : "not-used") +
           " config=" + (files.Write_Project ? "ok" : "not-used") + " verify=ok" + port;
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
    std::string text = "time=" + timeText(start) + " end=" + timeText(localTimeNow()) +
                       " port=" + options.Update.Port_Device + "\n";
    text += std::string("read: ") + actionWord(options.Read.Action);
    if (!options.Read.File.empty())
        text += " file=" + options.Read.File;
    if (options.Update.Write_Firmware)
        text += " firmware=" + options.Update.Firmware_File;
    if (options.Update.Write_Project)
        text += " config=" + options.Update.BankPath();
    text += "\n";
    if (!result.Outcome.Message.empty())
        text += "message: " + result.Outcome.Message + "\n";
    return text + resultLine + "\n\n";
}

} // namespace

int runReading(const TNamedOptions& options, const TUnitMap& map, const TWorkerFactory& makeWorker,
               const std::string& programName, const std::string& portKey, bool network,
               TStopFlag stop, const TReadingReach& reach) {
    if (!options.LogFile.empty()) {
        if (const std::string error = checkLogFile(options.LogFile); !error.empty()) {
            std::fprintf(stderr, "%s: %s\n", programName.c_str(), error.c_str());
            std::printf("%s\n", errorResultLine({Quillon::kExitFile, TFailedStage::Init, {}},
                                                 portKey, linkExitReason(Quillon::kExitFile, false))
                                     .c_str());
            return Quillon::kExitFile;
        }
    }
    const TLocalTime start = localTimeNow();
    TConsoleView view(stderr, isTerminal(stderr));
    TUnitReader reader(map, makeWorker, options.Update.Port_Device, view);
    reader.SetWait(std::chrono::seconds(options.WaitSeconds));
    reader.SetStop(stop);
    reader.SetReach(reach);
    view.Attach([&reader] { return reader.Progress(); });
    const TReadResult result = reader.Run(options.Read, options.Update);
    if (!result.Outcome.Message.empty())
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), result.Outcome.Message.c_str());
    for (const std::string& line : result.Lines)
        std::printf("%s\n", line.c_str());
    const std::string line =
        readingResultLine(options.Read, options.Update, result, portKey, network);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (!options.LogFile.empty() &&
        !appendToFile(options.LogFile, readingLogRecord(options, line, result, start))) {
        std::fprintf(stderr, "%s: the record could not be appended to the log file %s\n",
                     programName.c_str(), options.LogFile.c_str());
        if (result.Outcome.ExitCode == Quillon::kExitOk)
            return Quillon::kExitFile;
    }
    return result.Outcome.ExitCode;
}

} // namespace SerUpdate
