#include "UnitReading.h"

#include "BankFormat.h"
#include "DeviceFamily.h"
#include "ExitCodes.h"
#include "InputFile.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max stay functions
#endif
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace SerUpdate {

namespace {

constexpr std::chrono::milliseconds kRetryPause{200};

const char* areaName(TStage stage) {
    return stage == TStage::Firmware ? "firmware" : "configuration";
}

TFailedStage failedStage(TStage stage) {
    return stage == TStage::Firmware ? TFailedStage::Firmware : TFailedStage::Config;
}

// A name beside path for a file that becomes path, or that only tests the folder.
std::string sideName(const std::string& path, const char* what) {
#ifdef _WIN32
    const int pid = ::_getpid();
#else
    const int pid = int(::getpid());
#endif
    return path + "." + std::to_string(pid) + what;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

bool replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return ::MoveFileExA(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return true;
#else
    return ::fsync(::fileno(file)) == 0;
#endif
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
    const std::string probe = sideName(path, ".probe");
    if (!createNewFile(probe))
        return "cannot create a file in the folder of " + path;
    std::remove(probe.c_str());
    return {};
}

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::string part = sideName(path, ".part");
    bool written = false;
    if (TFilePtr file = createNewFile(part)) {
        written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                  flushToDisk(file.get());
        written = std::fclose(file.release()) == 0 && written;
    }
    if (written && replaceFile(part, path))
        return true;
    std::remove(part.c_str());
    return false;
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
        worker_->Start();
        if (tryUnit(lastTry))
            return result_.Outcome.ExitCode == Quillon::kExitOk;
        if (lastTry || result_.Outcome.ExitCode != Quillon::kExitOk)
            return false;
        std::this_thread::sleep_for(kRetryPause);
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
    if (worker_->PortOpen.load() != 1) {
        const std::string why = "cannot open " + device_ + ": " + worker_->PortError();
        const TLinkFault fault = worker_->PortFault();
        if (fault == TLinkFault::Permission)
            fail(TFailedStage::Init, Quillon::kExitPortPermission,
                 why + "; this user may not use the port");
        else if (lastTry)
            fail(TFailedStage::Init,
                 fault == TLinkFault::Busy       ? Quillon::kExitPortBusy
                 : fault == TLinkFault::NoAnswer ? Quillon::kExitNoAnswer
                                                 : Quillon::kExitPortNotFound,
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
    bool passes = word == 0;
    for (std::uint32_t accepted : map_.Protections)
        passes = passes || word == accepted;
    if (!passes) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", word);
        fail(TFailedStage::Init, Quillon::kExitProtected,
             std::string("the device is protected (protection word ") + hex +
                 "); nothing was read");
    }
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
    if (!writeFileAtomically(read.File, std::span(back).first(std::min(size, back.size()))))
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
                              const TReadResult& result, const std::string& portKey) {
    const TOutcome& o = result.Outcome;
    const std::string port = " port=" + portKey;
    if (o.ExitCode != Quillon::kExitOk) {
        static constexpr const char* stages[] = {"init", "init", "firmware", "config"};
        return std::string("result=error stage=") + stages[int(o.Stage)] +
               " code=" + std::to_string(o.ExitCode) + port + differsAtKey(o) +
               " reason=" + Quillon::exitReason(o.ExitCode);
    }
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
               const std::string& programName, const std::string& portKey,
               const TReadingReach& reach) {
    if (!options.LogFile.empty()) {
        if (const std::string error = checkLogFile(options.LogFile); !error.empty()) {
            std::fprintf(stderr, "%s: %s\n", programName.c_str(), error.c_str());
            std::printf("result=error stage=init code=%d port=%s reason=%s\n", Quillon::kExitFile,
                        portKey.c_str(), Quillon::exitReason(Quillon::kExitFile));
            return Quillon::kExitFile;
        }
    }
    const TLocalTime start = localTimeNow();
    TConsoleView view(stderr, isTerminal(stderr));
    TUnitReader reader(map, makeWorker, options.Update.Port_Device, view);
    reader.SetWait(std::chrono::seconds(options.WaitSeconds));
    reader.SetReach(reach);
    view.Attach([&reader] { return reader.Progress(); });
    const TReadResult result = reader.Run(options.Read, options.Update);
    if (!result.Outcome.Message.empty())
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), result.Outcome.Message.c_str());
    for (const std::string& line : result.Lines)
        std::printf("%s\n", line.c_str());
    const std::string line = readingResultLine(options.Read, options.Update, result, portKey);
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
