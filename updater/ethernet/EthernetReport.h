#pragma once
// What Ethernet_Update shows of a run: the operations' status lines, the result line and the log
// record, in the words of the job file's operations. Standard C++ only.

#include "EthernetJob.h"
#include "Runner.h"

#include <string>

namespace SerUpdate {

// Text and colour of an operation's status line.
TStatusLook operationLook(TBankType bank, TOperationStatus status);
// The label before an operation's status: "FIRMWARE :" or "CONFIGURATION :".
std::string operationLabel(TBankType bank);
// The short reason of an exit code in the result line: the flasher's, with the Ethernet
// updater's own words for 3 and 8.
std::string ethernetExitReason(int code);

// The result line's port=: the address and port each operation used, in order and each once
// ("a.b.c.d:port[,…]"), or the job's device when no operation reached one.
std::string ethernetPortKey(const TRunner& run);
// The reason= of the run's result line: its outcome's own ("cancelled"), or that of its code.
std::string ethernetOutcomeReason(const TOutcome& outcome);
// The line printed on stdout at the end: "result=ok firmware=ok config=ok verify=ok" or
// "result=error stage=<init|firmware|config> code=<N> reason=<text>".
std::string ethernetResultLine(const TRunner& run);
// The same for a run that never began: the job file or the log file is unusable.
std::string ethernetInitFailureLine(int code);
// The record appended to the log file for a run of jobFile that began at start.
std::string ethernetLogRecord(const TRunner& run, const std::string& jobFile,
                              const TLocalTime& start);

} // namespace SerUpdate
