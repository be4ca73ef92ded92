#include "EthernetReport.h"

#include "ExitCodes.h"

#include <algorithm>

namespace SerUpdate {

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
    case TOperationStatus::Reading:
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

std::string ethernetExitReason(int code) {
    if (code == Quillon::kExitFile)
        return "file or job file unusable";
    return linkExitReason(code, true);
}

std::string ethernetPortKey(const TRunner& run) {
    std::string key;
    std::vector<std::string> named;
    for (std::size_t i = 0; i < run.Records().size(); ++i) {
        const std::string& at = run.UsedAt(i);
        if (at.empty() || std::find(named.begin(), named.end(), at) != named.end())
            continue;
        named.push_back(at);
        key += (key.empty() ? "" : ",") + at;
    }
    return key.empty() ? ipv4Text(run.Job().DeviceAddress) + ":" + std::to_string(run.Job().BootPort)
                       : key;
}

std::string ethernetOutcomeReason(const TOutcome& outcome) {
    return outcome.Reason.empty() ? ethernetExitReason(outcome.ExitCode) : outcome.Reason;
}

std::string ethernetResultLine(const TRunner& run) {
    return runResultLine(run.Outcome(), run.Records(), ethernetPortKey(run),
                         ethernetOutcomeReason(run.Outcome()));
}

std::string ethernetInitFailureLine(int code) {
    return errorResultLine({code, TFailedStage::Init, {}}, {}, ethernetExitReason(code));
}

std::string ethernetLogRecord(const TRunner& run, const std::string& jobFile,
                              const TLocalTime& start) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < run.Records().size(); ++i) {
        const TOperationRecord& r = run.Records()[i];
        lines.push_back(operationLogLine(stageWord(r.Bank), &run.UsedAt(i), r.File, r.Size,
                                         r.Sha256, r.ReadBack, operationLook(r.Bank, r.Status).Text,
                                         r.WriteRetries, r.ReadRetries));
    }
    return logRecord(start, "job=" + jobFile + " device=" + ipv4Text(run.Job().DeviceAddress),
                     lines, run.Outcome(), ethernetResultLine(run));
}

} // namespace SerUpdate
