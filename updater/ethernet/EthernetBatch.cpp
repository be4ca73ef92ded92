#include "EthernetBatch.h"

#include "BatchRun.h"
#include "ExitCodes.h"
#include "JobDevice.h"
#include "UnitReading.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace SerUpdate {

namespace {

// Where a missing job file comes from: the configurator writes it into its data folder and
// starts this program there.
std::string missingJobHint() {
#ifdef _WIN32
    return "; the configurator writes it into its data folder and starts " +
           std::string(kEthernetProgramName) + " there, or name one with --job FILE";
#else
    // The data folder of an installed configurator, as it finds it.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string installed =
        dataHome && dataHome[0] == '/'
            ? std::string(dataHome) + "/quillon"
            : (home && home[0] ? std::string(home) : std::string("~")) + "/.local/share/quillon";
    return "; the configurator writes it into its data folder (" + installed +
           " for an installed copy, the program folder for a portable one) and starts " +
           kEthernetProgramName + " there, or name one with --job FILE";
#endif
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The operations' status lines, in the window's words.
std::vector<TConsoleView::TLabel> operationLabels(const TRunner& run) {
    const TRunState state = run.State();
    std::vector<TConsoleView::TLabel> labels;
    for (std::size_t i = 0; i < state.Statuses.size(); ++i) {
        const TBankType bank = run.Job().Operations[i].Bank;
        labels.emplace_back(stageWord(bank), operationLook(bank, state.Statuses[i]).Text);
    }
    return labels;
}

} // namespace

std::optional<int> answerEthernetWithoutDevice(const TEthernetOptions& options) {
    switch (options.Action) {
    case TEthernetAction::Help:
        std::fputs(ethernetUsageText(options.Program).c_str(), stdout);
        return Quillon::kExitOk;
    case TEthernetAction::Version:
        std::printf("%s\n", kEthernetVersionLine);
        return Quillon::kExitOk;
    case TEthernetAction::UsageError:
        std::fputs(usageErrorText(options.Program, options.Error, options.UnknownOption,
                                  ethernetOptionNames(), ethernetUsageText(options.Program))
                       .c_str(),
                   stderr);
        return Quillon::kExitUsage;
    case TEthernetAction::Run:
        break;
    }
    return std::nullopt;
}

std::optional<TJob> loadEthernetJob(const TEthernetOptions& options, int& code) {
    code = Quillon::kExitFile;
    std::string error;
    if (!options.LogFile.empty())
        error = checkLogFile(options.LogFile);
    TJobResult job;
    if (error.empty()) {
        job = readJobFile(options.JobFile);
        if (!job.Ok)
            error = "the job file " + options.JobFile + " is unusable: " + job.Error +
                    (exists(options.JobFile) ? std::string() : missingJobHint());
    }
    if (!error.empty()) {
        refuseRun(kEthernetProgramName, error, ethernetInitFailureLine(code));
        return std::nullopt;
    }
    code = Quillon::kExitOk;
    return job.Job;
}

int runEthernetJob(const TEthernetOptions& options, const TJob& job,
                   const TJobDeviceFactory& factory, TStopFlag stop) {
    const TLocalTime start = localTimeNow();
    std::fprintf(stderr, "%s: %s\n", kEthernetProgramName, job.Title.c_str());
    TRunner run(job, factory);
    run.SetStop(stop);
    TConsoleView view(stderr, isTerminal(stderr));
    view.Attach([&run] { return run.State(); });
    const auto show = [&] {
        view.Show_Labels(operationLabels(run));
        view.Process_Messages();
    };
    run.SetTick(show);
    run.SetStepWatch([&](bool running) {
        show();
        view.Set_Progress_Timer(running);
    });
    view.Show_Labels(operationLabels(run));
    run.Run();
    view.Show_Labels(operationLabels(run));
    return finishEthernetRun(run, options, start);
}

int finishEthernetRun(const TRunner& run, const TEthernetOptions& options,
                      const TLocalTime& start) {
    return finishRun(TRunEnd{kEthernetProgramName, run.Outcome(), {}, ethernetResultLine(run),
                             ethernetLogRecord(run, options.JobFile, start), options.LogFile,
                             start});
}

int runEthernetReading(const TEthernetOptions& options, TStopFlag stop) {
    TReadingReach reach;
    if (options.GoToBoot) {
        reach.GoToBootPort = kEthernetApplicationPort;
        reach.SilenceHint = "; nor did its boot loader start within 5 s of the go-to-boot command "
                            "(09) to its application's port " +
                            std::to_string(kEthernetApplicationPort);
    } else {
        reach.SilenceHint = "; the unit may be running its application: --boot asks the "
                            "application to start the boot loader first";
    }
    return runReading(options.Reading, newHardware(), linkWorkerFactory(
                          [device = options.Device] { return std::make_unique<TUdpTransport>(device); },
                          {}),
                      kEthernetProgramName, options.Reading.Update.Port_Device, true, stop, reach);
}

int runEthernetBatch(const TEthernetOptions& options, const TJobDeviceFactory& factory,
                     TStopFlag stop) {
    if (const std::optional<int> code = answerEthernetWithoutDevice(options))
        return *code;
    if (isReadingRun(options))
        return runEthernetReading(options, stop);
    int code = 0;
    const std::optional<TJob> job = loadEthernetJob(options, code);
    return job ? runEthernetJob(options, *job, factory, stop) : code;
}

} // namespace SerUpdate
