#include "Report.h"

#include "ExitCodes.h"
#include "InputFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace SerUpdate {

int exitCodeOf(TCause cause) {
    switch (cause) {
    case TCause::None:
        return Quillon::kExitOk;
    case TCause::FileMissing:
    case TCause::FileNotRegular:
    case TCause::FileEmpty:
    case TCause::FileTooLarge:
    case TCause::FileNotWritten:
    case TCause::NotSent:
        return Quillon::kExitFile;
    case TCause::PortNotFound:
    case TCause::AddressUnusable:
        return Quillon::kExitPortNotFound;
    case TCause::PortPermission:
        return Quillon::kExitPortPermission;
    case TCause::PortBusy:
        return Quillon::kExitPortBusy;
    case TCause::NoAnswer:
        return Quillon::kExitNoAnswer;
    case TCause::Protected:
        return Quillon::kExitProtected;
    case TCause::Refused:
    case TCause::Lost:
    case TCause::ShortRead:
        return Quillon::kExitTransfer;
    case TCause::Differs:
    case TCause::Invalid:
        return Quillon::kExitVerify;
    case TCause::Interrupted:
    case TCause::Cancelled:
        return Quillon::kExitInterrupted;
    }
    return Quillon::kExitTransfer;
}

TOutcome outcomeOf(TCause cause, TFailedStage stage, std::string message) {
    TOutcome outcome{exitCodeOf(cause), stage, std::move(message)};
    outcome.Cause = cause;
    if (cause == TCause::Interrupted)
        outcome.Reason = "interrupted";
    else if (cause == TCause::Cancelled)
        outcome.Reason = "cancelled";
    return outcome;
}

TOutcome calledOffOutcome(bool bySignal) {
    return outcomeOf(bySignal ? TCause::Interrupted : TCause::Cancelled, TFailedStage::Init,
                     bySignal ? "interrupted before the run started; nothing was sent"
                              : "the window was closed before the run started; nothing was sent");
}

bool protectionPasses(std::uint32_t word, std::span<const std::uint32_t> accepted) {
    return word == 0 || std::find(accepted.begin(), accepted.end(), word) != accepted.end();
}

std::string protectedMessage(std::uint32_t word, const std::string& notDone) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(word));
    return std::string("the device is protected (protection word ") + hex + "); " + notDone;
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

std::string linkExitReason(int code, bool network) {
    if (network && code == Quillon::kExitPortNotFound)
        return "address not usable";
    const char* reason = Quillon::exitReason(code);
    return reason ? reason : "code " + std::to_string(code);
}

std::string outcomeReason(const TOutcome& outcome, bool network) {
    return outcome.Reason.empty() ? linkExitReason(outcome.ExitCode, network) : outcome.Reason;
}

const char* stageWord(TFailedStage stage) {
    static constexpr const char* words[] = {"init", "init", "firmware", "config"};
    return words[int(stage)];
}

const char* stageWord(TBankType bank) {
    return bank == TBankType::Firmware ? "firmware" : "config";
}

std::string errorResultLine(const TOutcome& outcome, const std::string& portKey,
                            const std::string& reason) {
    return std::string("result=error stage=") + stageWord(outcome.Stage) +
           " code=" + std::to_string(outcome.ExitCode) +
           (portKey.empty() ? std::string() : " port=" + portKey) + differsAtKey(outcome) +
           " reason=" + reason;
}

std::string okResultLine(bool firmware, bool config, bool verify, const std::string& portKey) {
    const auto word = [](bool used) { return used ? "ok" : "not-used"; };
    return std::string("result=ok firmware=") + word(firmware) + " config=" + word(config) +
           " verify=" + word(verify) + " port=" + portKey;
}

std::string runResultLine(const TOutcome& outcome, std::span<const TOperationRecord> records,
                          const std::string& portKey, const std::string& reason) {
    if (outcome.ExitCode != Quillon::kExitOk)
        return errorResultLine(outcome, portKey, reason);
    bool firmware = false, config = false, verify = false;
    for (const TOperationRecord& r : records) {
        (r.Bank == TBankType::Firmware ? firmware : config) = true;
        verify = verify || r.ReadBack;
    }
    return okResultLine(firmware, config, verify, portKey);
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

std::string timeText(const TLocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.Year, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second, t.Millisecond);
    return text;
}

std::string operationLogLine(const std::string& name, const std::string* address,
                             const std::string& file, std::uint64_t size, const std::string& sha256,
                             bool verify, const std::string& status, int writeRetries,
                             int readRetries) {
    return name + ": " + (address ? "address=" + (address->empty() ? "-" : *address) + " " : "") +
           "file=" + file + " size=" + std::to_string(size) +
           " sha256=" + (sha256.empty() ? "-" : sha256) + " verify=" + (verify ? "yes" : "no") +
           " status=\"" + status + "\" write-retries=" + std::to_string(writeRetries) +
           " read-retries=" + std::to_string(readRetries);
}

std::string logRecord(const TLocalTime& start, const std::string& head,
                      const std::vector<std::string>& lines, const TOutcome& outcome,
                      const std::string& resultLine) {
    std::string text = "time=" + timeText(start) + " end=" + timeText(localTimeNow()) + " " + head +
                       "\n";
    for (const std::string& line : lines)
        text += line + "\n";
    if (!outcome.Message.empty())
        text += "message: " + outcome.Message + "\n";
    return text + resultLine + "\n\n";
}

bool appendToFile(const std::string& path, const std::string& text) {
    const TFilePtr file = openForAppend(path);
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return std::fflush(file.get()) == 0 && written;
}

std::string checkLogFile(const std::string& path) {
    return appendToFile(path, "") ? std::string()
                                  : "cannot append to the log file " + path +
                                        " (it must be a regular file, not reached through a "
                                        "symbolic link)";
}

int refuseRun(const std::string& program, const std::string& message,
              const std::string& resultLine) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    std::printf("%s\n", resultLine.c_str());
    std::fflush(stdout);
    return Quillon::kExitFile;
}

std::string lostRecordLine(const TRunEnd& end) {
    const std::string lost = " log=lost record=" + timeText(end.Start);
    const std::string& line = end.ResultLine;
    if (end.Outcome.ExitCode != Quillon::kExitOk) {
        const auto reason = line.rfind(" reason=");
        return line.substr(0, reason) + lost + line.substr(reason);
    }
    const std::string ok = "result=ok";
    return "result=error stage=log code=" + std::to_string(Quillon::kExitFile) +
           line.substr(line.starts_with(ok) ? ok.size() : 0) + lost +
           " reason=" + Quillon::exitReason(Quillon::kExitFile);
}

int finishRun(const TRunEnd& end) {
    if (!end.Outcome.Message.empty())
        std::fprintf(stderr, "%s: %s\n", end.Program.c_str(), end.Outcome.Message.c_str());
    for (const std::string& line : end.Lines)
        std::printf("%s\n", line.c_str());
    const bool recorded = end.LogFile.empty() || appendToFile(end.LogFile, end.Record);
    if (!recorded)
        // The device has been written all the same: say so, and keep the record on stderr.
        std::fprintf(stderr,
                     "%s: the run ended, but its record could not be appended to the log file %s; "
                     "the record follows:\n%s",
                     end.Program.c_str(), end.LogFile.c_str(), end.Record.c_str());
    std::printf("%s\n", (recorded ? end.ResultLine : lostRecordLine(end)).c_str());
    std::fflush(stdout);
    if (recorded || end.Outcome.ExitCode != Quillon::kExitOk)
        return end.Outcome.ExitCode;
    return Quillon::kExitFile;
}

} // namespace SerUpdate
