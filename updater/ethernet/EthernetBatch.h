#pragma once
// Ethernet_Update without a window, and the parts of its program that need no device: help,
// version, bad usage, the job file and the log file checked before anything is sent. Standard C++.

#include "EthernetCommandLine.h"
#include "EthernetReport.h"

#include <optional>

namespace SerUpdate {

// Answers --help, --version and bad usage with their exit code; nothing for a run.
std::optional<int> answerEthernetWithoutDevice(const TEthernetOptions& options);

// The job of options, or nothing after telling why on stderr and in the result line on stdout
// (the job file or the log file unusable: exit code 8, in code).
std::optional<TJob> loadEthernetJob(const TEthernetOptions& options, int& code);

// Runs the job without a window: the statuses and progress on stderr, the result line on stdout,
// the log record; the exit code.
// stop calls the run off (see StopRequest.h; null: never).
int runEthernetJob(const TEthernetOptions& options, const TJob& job,
                   const TJobDeviceFactory& factory, TStopFlag stop = nullptr);

// Ends a run: its message on stderr, its result line on stdout and its record appended to the
// log file (when given); the exit code (8 when the record was lost after a run that went well).
int finishEthernetRun(const TRunner& run, const TEthernetOptions& options,
                      const TLocalTime& start);

// True when options read a unit (--address) instead of running a job.
inline bool isReadingRun(const TEthernetOptions& options) {
    return options.Action == TEthernetAction::Run &&
           options.Reading.Read.Action != TReadAction::None;
}
// Runs a reading run of options over UDP, always without a window; the exit code.
int runEthernetReading(const TEthernetOptions& options, TStopFlag stop = nullptr);

// Answers or runs a command line without a window (the Windows program, and --batch); the exit
// code.
int runEthernetBatch(const TEthernetOptions& options, const TJobDeviceFactory& factory,
                     TStopFlag stop = nullptr);

} // namespace SerUpdate
