#pragma once
// The flasher without a window: progress on stderr, one result line on stdout, an optional log
// record, and the exit code. Standard C++ only.

#include "CommandLine.h"
#include "UpdateSequence.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace SerUpdate {

// Settings of a run that tests shorten.
struct TEngineSettings {
    TSequenceTiming Timing;
    TReplyLimits Limits;
    // Folder of the devices that "\\.\COMn" names map to.
    std::string DeviceFolder = "/dev";
    // The link to the device when it is not the serial port of the options.
    TTransportFactory TransportFactory;
    // The name that starts each message on stderr.
    std::string ProgramName = "Ser_52816_Update";
    // Raised to call the run off (see StopRequest.h); null: the run cannot be stopped.
    TStopFlag Stop = nullptr;
};

// Shows a run's statuses and progress as text on a stream: each label as it changes, and the
// progress of each transfer, on a terminal as one line that updates in place, otherwise a line
// about every ten percent.
class TConsoleView : public TUpdateView {
public:
    // A label's name and its text now.
    using TLabel = std::pair<std::string, std::string>;

    TConsoleView(std::FILE* stream, bool terminal);
    // Where the progress shown comes from.
    void Attach(std::function<TRunState()> state) { state_ = std::move(state); }
    // Prints "name: text" for each label whose text changed.
    void Show_Labels(const std::vector<TLabel>& labels);

    void Show_Status(TInitStatus init, TStageStatus firmware, TStageStatus project) override;
    void Show_Progress(int) override {}
    void Set_Progress_Timer(bool on) override;
    void Process_Messages() override;

private:
    void printProgress(bool final);
    void endLine();
    std::FILE* stream_;
    bool terminal_;
    std::function<TRunState()> state_;
    std::vector<std::string> shown_;
    bool timerOn_ = false;
    bool lineOpen_ = false;
    int nextPercent_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastPrint_;
};

// True when stream is a terminal.
bool isTerminal(std::FILE* stream);
// The line printed on stdout at the end: "result=ok firmware=ok config=not-used verify=ok" or
// "result=error stage=<init|firmware|config> code=<N> reason=<text>".
std::string resultLine(const TUpdateSequence& sequence);
// The record appended to the log file for a run that began at start.
std::string logRecord(const TUpdateSequence& sequence, const TLocalTime& start);
// Answers a named command line that needs no device (--help, --version, --list-ports with the
// ports below devFolder and sysFolder, a usage error) and returns its exit code; nothing for a
// run. The help and usage name the program as it was started, `program`.
std::optional<int> answerWithoutDevice(const TNamedOptions& options, const std::string& program,
                                       const std::string& devFolder, const std::string& sysFolder);

// Ends a run of the named form: its message on stderr, its record appended to logFile (when
// given) and its result line on stdout; the exit code (8 when the record was lost after a run
// that went well).
int finishRun(const TUpdateSequence& sequence, const std::string& logFile, const TLocalTime& start,
              const std::string& programName = "Ser_52816_Update");

// Runs a named command line without a window; the exit code.
int runBatch(const TNamedOptions& options, const TEngineSettings& settings);

} // namespace SerUpdate
