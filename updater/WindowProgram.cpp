// The Linux program. The mode is decided before any Qt object exists, so --help, --version,
// --list-ports and --batch run without a display.

#include "Program.h"

#include "CommandLine.h"
#include "CommandLineText.h"
#include "Display.h"
#include "EndSignalWatch.h"
#include "ExitCodes.h"
#include "FileSizeSignal.h"
#include "Interruption.h"
#include "TFUpdate.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <optional>

namespace SerUpdate {

namespace {

TWindowOptions windowOptions(const TProgramSetup& setup, const TNamedOptions* named) {
    TWindowOptions options;
    options.Timing = setup.Engine.Timing;
    options.Limits = setup.Engine.Limits;
    options.DeviceFolder = setup.Engine.DeviceFolder;
    options.CloseWhenDone = setup.Unattended;
    options.Stop = setup.Engine.Stop;
    if (named) {
        options.Limits.MaxTries = named->Tries;
        options.Wait = std::chrono::seconds(named->WaitSeconds);
    }
    return options;
}

void printStatuses(const TUpdateSequence& sequence) {
    std::printf("INIT=%s\nFIRMWARE=%s\nPROJECT=%s\n", initLook(sequence.Init()).Text.c_str(),
                stageLook(TStage::Firmware, sequence.Firmware()).Text.c_str(),
                stageLook(TStage::Project, sequence.Project()).Text.c_str());
    std::fflush(stdout);
}

// Shows the window until it closes; the run's exit code (0 for the service layout).
int runWindow(TFUpdate& window, QApplication& app, const TProgramSetup& setup) {
    if (setup.Unattended)
        QObject::connect(&window, &TFUpdate::Sequence_Finished, &window,
                         [&window] { printStatuses(*window.Sequence()); });
    const TEndSignalWatch watch(window);
    window.show();
    app.exec();
    return window.Sequence() ? window.Sequence()->Outcome().ExitCode : Quillon::kExitOk;
}

// The named form with its window: the same run, the same result line, log and exit code.
int runNamedWindow(const TNamedOptions& options, QApplication& app, const TProgramSetup& setup) {
    if (!options.LogFile.empty()) {
        if (const std::string error = checkLogFile(options.LogFile); !error.empty()) {
            std::fprintf(stderr, "Ser_52816_Update: %s\n", error.c_str());
            return Quillon::kExitFile;
        }
    }
    const TLocalTime start = localTimeNow();
    TFUpdate window(options.Update, windowOptions(setup, &options));
    runWindow(window, app, setup);
    return finishRun(*window.Sequence(), options.LogFile, start);
}

int runPositional(const std::vector<std::string>& args, QApplication& app,
                  const TProgramSetup& setup) {
    if (launchModeFor(args) == TLaunchMode::NothingToDo) {
        if (setup.Unattended)
            std::fprintf(stderr, "%s\n", kNothingToDoMessage);
        else
            QMessageBox::critical(nullptr, QStringLiteral("DU52816 Serial Update"),
                                  QString::fromLatin1(kNothingToDoMessage));
        return Quillon::kExitUsage;
    }
    QStringList list;
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    TFUpdate window(list, windowOptions(setup, nullptr));
    return runWindow(window, app, setup);
}

} // namespace

int runWindowProgram(int argc, char* argv[], const TProgramSetup& shipped) {
    Quillon::Report_File_Size_Limit_As_Error();
    TProgramSetup setup = shipped;
    setup.Engine.Stop = catchInterrupts(Quillon::kExitInterrupted);
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<TNamedOptions> named;
    if (isNamedForm(args)) {
        named = parseNamedOptions(args);
        if (const std::optional<int> code =
                answerWithoutDevice(*named, Quillon::Started_Name(argv[0], kProgramName),
                                    setup.Engine.DeviceFolder, setup.SysFolder))
            return *code;
        // A reading run shows nothing a window would add: it always runs without one.
        if (named->Batch || named->Read.Action != TReadAction::None)
            return runBatch(*named, setup.Engine);
    }
    if (!Quillon::displayAvailable()) {
        std::fputs("Ser_52816_Update: no display for the update window; --batch runs without one\n",
                   stderr);
        return Quillon::kExitUsage;
    }
    // Only the window needs Qt; its own options are not taken from this command line.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return named ? runNamedWindow(*named, app, setup) : runPositional(args, app, setup);
}

} // namespace SerUpdate
