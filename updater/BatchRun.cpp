/*
 * Runs the updater from a named command line and reports as text. runBatch hands a reading over to
 * runReading; for an update it builds a TUpdateSequence with a TConsoleView on stderr, runs
 * Auto_Update and lets finishRun produce the log record and the result. The view receives status
 * changes from the sequence but fetches the progress itself, through the function given to Attach,
 * so that function must be set before any progress can appear. Command lines that need no device
 * are answered separately by answerWithoutDevice.
 */
#include "BatchRun.h"

#include "ExitCodes.h"
#include "InputFile.h"
#include "PortList.h"
#include "UnitReading.h"

#include <cinttypes>

#ifdef _WIN32
#include <io.h>
// The Windows runtime spells these two with a leading underscore; the macros let isTerminal use
// one spelling on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace SerUpdate {

namespace {

using Clock = std::chrono::steady_clock;

// A null record means that the stage took no part in the run, which gives a line such as "config:
// not used".
std::string stageLogLine(const char* name, TStage stage, const TOperationRecord* r,
                         TStageStatus status) {
    if (!r)
        return std::string(name) + ": not used";
    return operationLogLine(name, nullptr, r->File, r->Size, r->Sha256, r->ReadBack,
                            stageLook(stage, status).Text, r->WriteRetries, r->ReadRetries);
}

} // namespace

bool isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

TConsoleView::TConsoleView(std::FILE* stream, bool terminal)
    : stream_(stream), terminal_(terminal) {}

// On a terminal the progress line stays open without a newline. Other text has to call this first,
// or it would be appended to that line.
void TConsoleView::endLine() {
    if (lineOpen_)
        std::fputc('\n', stream_);
    lineOpen_ = false;
}

// Labels are matched with their last text by position, not by name, so a caller must keep the same
// order in each call. A new position starts out empty, so a label whose first text is empty is not
// printed.
void TConsoleView::Show_Labels(const std::vector<TLabel>& labels) {
    shown_.resize(std::max(shown_.size(), labels.size()));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].second == shown_[i])
            continue;
        shown_[i] = labels[i].second;
        endLine();
        std::fprintf(stream_, "%s: %s\n", labels[i].first.c_str(), shown_[i].c_str());
    }
    std::fflush(stream_);
}

void TConsoleView::Show_Status(TInitStatus init, TStageStatus firmware, TStageStatus project) {
    Show_Labels({{"init", initLook(init).Text},
                 {"firmware", stageLook(TStage::Firmware, firmware).Text},
                 {"config", stageLook(TStage::Project, project).Text}});
}

// Repeating the current state does nothing, so a second "on" does not restart the clock that the
// rate is computed from.
void TConsoleView::Set_Progress_Timer(bool on) {
    if (on == timerOn_)
        return;
    if (on) {
        started_ = Clock::now();
        // A time far in the past and a threshold of 0 percent let the first progress line appear
        // without delay.
        lastPrint_ = {};
        nextPercent_ = 0;
    } else {
        // The final figures are printed past the throttling, before the line is closed.
        printProgress(true);
        endLine();
    }
    timerOn_ = on;
}

void TConsoleView::Process_Messages() {
    if (timerOn_)
        printProgress(false);
}

// Unless final, output is throttled: on a terminal to one update per 200 ms, elsewhere to one line
// for each ten percent reached.
void TConsoleView::printProgress(bool final) {
    if (!state_)
        return;
    const TRunState p = state_();
    // Without a total there is nothing to show, and the percentage below would divide by zero.
    if (p.Total == 0)
        return;
    const int percent = int(p.Done * 100 / p.Total);
    const auto now = Clock::now();
    if (!final) {
        if (terminal_ && now - lastPrint_ < std::chrono::milliseconds(200))
            return;
        if (!terminal_ && percent < nextPercent_)
            return;
    } else if (!terminal_ && nextPercent_ > 100) {
        return; // the end of the step has its line already
    }
    lastPrint_ = now;
    // The next multiple of ten above the percentage: 47 gives 50, and 100 gives 110. A value above
    // 100 therefore tells the final call that the 100 percent line is already out.
    nextPercent_ = (percent / 10 + 1) * 10;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    // Both divisions are guarded: no time elapsed gives a rate of 0, and a rate of 0 gives 0:00
    // left.
    const double rate = seconds > 0 ? double(p.Done) / seconds : 0.0;
    const double left = rate > 0 ? double(p.Total - p.Done) / rate : 0.0;
    // On a terminal "\r" goes back to the start of the line and "\033[K" erases what a longer
    // earlier text left behind. The time left is in minutes and seconds: 125 s reads 2:05.
    std::fprintf(stream_,
                 "%s%s %-10s %7" PRIu64 "/%" PRIu64 " bytes %3d%% %6.1f KiB/s %3d:%02d left%s",
                 terminal_ ? "\r" : "", stageWord(p.Bank), p.ReadingBack ? "read-back" : "write",
                 p.Done, p.Total, percent, rate / 1024.0, int(left) / 60, int(left) % 60,
                 terminal_ ? "\033[K" : "\n");
    lineOpen_ = terminal_;
    std::fflush(stream_);
}

std::string resultLine(const TUpdateSequence& sequence) {
    return runResultLine(sequence.Outcome(), sequence.Records(), sequence.PortKey(),
                         outcomeReason(sequence.Outcome(), sequence.Network()));
}

// Ends with the same resultLine text that finishRun passes on as the result, so the log and the
// output agree.
std::string logRecord(const TUpdateSequence& sequence, const TLocalTime& start) {
    return logRecord(
        start, "port=" + sequence.PortShown(),
        {"init: status=\"" + initLook(sequence.Init()).Text + "\"",
         stageLogLine("firmware", TStage::Firmware, sequence.Record(TStage::Firmware),
                      sequence.Firmware()),
         stageLogLine("config", TStage::Project, sequence.Record(TStage::Project),
                      sequence.Project())},
        sequence.Outcome(), resultLine(sequence));
}

// Only Run leaves the switch and returns nothing; the caller then has to carry out the run itself.
std::optional<int> answerWithoutDevice(const TNamedOptions& options, const std::string& program,
                                       const std::string& devFolder, const std::string& sysFolder) {
    switch (options.Action) {
    case TNamedAction::Help:
        std::fputs(usageText(program).c_str(), stdout);
        return Quillon::kExitOk;
    case TNamedAction::Version:
        std::printf("%s\n", kVersionLine);
        return Quillon::kExitOk;
    case TNamedAction::ListPorts: {
        const auto ports = listSerialPorts(devFolder, sysFolder);
        if (ports.empty())
            std::fputs("no serial ports found\n", stderr); // stdout stays empty for scripts
        std::fputs(formatPortList(ports).c_str(), stdout);
        return Quillon::kExitOk;
    }
    case TNamedAction::UsageError:
        std::fputs(usageErrorText(program, options.Error, options.UnknownOption, namedOptionNames(),
                                  usageText(program))
                       .c_str(),
                   stderr);
        return Quillon::kExitUsage;
    case TNamedAction::Run:
        break;
    }
    return std::nullopt;
}

int runBatch(const TNamedOptions& options, const TEngineSettings& settings) {
    if (options.Read.Action != TReadAction::None)
        return runReading(options, oldHardware(), workerFactory(options, settings),
                          settings.ProgramName,
                          resultPortKey(options.Update.Port_Device, settings.DeviceFolder,
                                        bool(settings.TransportFactory)),
                          bool(settings.TransportFactory), settings.Stop);
    // Taken before any work, so that the log record carries the start of the run and not its end.
    const TLocalTime start = localTimeNow();
    TConsoleView view(stderr, isTerminal(stderr));
    // A copy, because settings is const and the number of tries comes from the command line.
    TReplyLimits limits = settings.Limits;
    limits.MaxTries = options.Tries;
    TUpdateSequence sequence(options.Update, view, settings.Timing, limits, settings.DeviceFolder);
    sequence.SetWait(std::chrono::seconds(options.WaitSeconds));
    sequence.SetStop(settings.Stop);
    if (settings.TransportFactory)
        sequence.SetTransportFactory(settings.TransportFactory);
    // Checked before Auto_Update, so an unusable log file ends the run before the update begins.
    // The sequence has to exist by now because the error's result line needs its PortKey.
    if (const std::string error = options.LogFile.empty() ? "" : checkLogFile(options.LogFile);
        !error.empty())
        return refuseRun(settings.ProgramName, error,
                         errorResultLine({Quillon::kExitFile, TFailedStage::Init, {}},
                                         sequence.PortKey(),
                                         linkExitReason(Quillon::kExitFile, false)));
    // The sequence is constructed with the view, so the view can get its source of progress only
    // afterwards. The lambda holds a reference and must not be called once the sequence is gone.
    view.Attach([&sequence] { return sequence.State(); });
    sequence.Auto_Update();
    return finishRun(sequence, options.LogFile, start, settings.ProgramName);
}

int finishRun(const TUpdateSequence& sequence, const std::string& logFile, const TLocalTime& start,
              const std::string& programName) {
    return finishRun(TRunEnd{programName, sequence.Outcome(), {}, resultLine(sequence),
                             logRecord(sequence, start), logFile, start});
}

} // namespace SerUpdate
