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

const char* stageWord(TBankType bank) {
    return bank == TBankType::Firmware ? "firmware" : "config";
}

std::string ethernetExitReason(int code) {
    if (code == Quillon::kExitFile)
        return "file or job file unusable";
    return linkExitReason(code, true);
}

std::string ethernetPortKey(const TJob& job) {
    return ipv4Text(job.DeviceAddress) + ":" + std::to_string(job.BootPort);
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
    return key.empty() ? ethernetPortKey(run.Job()) : key;
}

std::string ethernetOutcomeReason(const TOutcome& outcome) {
    return outcome.Reason.empty() ? ethernetExitReason(outcome.ExitCode) : outcome.Reason;
}

std::string ethernetResultLine(const TRunner& run) {
    const TOutcome& o = run.Outcome();
    if (o.ExitCode != Quillon::kExitOk)
        return errorResultLine(o, ethernetPortKey(run), ethernetOutcomeReason(o));
    bool firmware = false, config = false, verify = false;
    for (const TOperationRecord& r : run.Records()) {
        (r.Bank == TBankType::Firmware ? firmware : config) = true;
        verify = verify || r.ReadBack;
    }
    return okResultLine(firmware, config, verify, ethernetPortKey(run));
}

std::string ethernetInitFailureLine(int code) {
    return errorResultLine({code, TFailedStage::Init, {}}, {}, ethernetExitReason(code));
}

std::string ethernetLogRecord(const TRunner& run, const std::string& jobFile,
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
