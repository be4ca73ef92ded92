// Ser_52816_Update: writes the firmware and the bank list into the converter over a serial port.
//
// Two command-line forms: named options (a first argument starting with "-", see --help) and the
// configurator's positional form. The mode is decided before any Qt object exists, so --help,
// --version, --list-ports and --batch run without a display.
//
// Test mode: with the environment variable SER52816_TEST_MODE=1 the program shortens its fixed
// pauses (10 ms) and reply limits; in a window it closes as soon as the automatic sequence has
// returned, prints the final statuses to standard output as "INIT=<text>", "FIRMWARE=<text>" and
// "PROJECT=<text>" and writes an error message to standard error instead of showing a box. It maps
// "\\.\COMn" names below the folder SER52816_DEVICE_FOLDER instead of /dev, and --list-ports looks
// at that folder and at SER52816_SYS_FOLDER instead of /sys, when they are set.

#include "BatchRun.h"
#include "CommandLine.h"
#include "Display.h"
#include "ExitCodes.h"
#include "FileSizeSignal.h"
#include "TFUpdate.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace SerUpdate;
using namespace std::chrono_literals;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool testMode() {
    return environment("SER52816_TEST_MODE") == "1";
}

// The folder a test-mode variable names, or the system's.
std::string testFolder(const char* variable, const char* system) {
    const std::string folder = testMode() ? environment(variable) : std::string();
    return folder.empty() ? system : folder;
}

TEngineSettings engineSettings() {
    TEngineSettings settings;
    if (testMode()) {
        settings.Timing = {10ms, 10ms, 10ms};
        settings.Limits.AckSilence = 300ms;
        settings.Limits.DataReply = 200ms;
    }
    settings.DeviceFolder = testFolder("SER52816_DEVICE_FOLDER", "/dev");
    return settings;
}

TWindowOptions windowOptions(const TNamedOptions* named) {
    const TEngineSettings engine = engineSettings();
    TWindowOptions options;
    options.Timing = engine.Timing;
    options.Limits = engine.Limits;
    options.DeviceFolder = engine.DeviceFolder;
    options.CloseWhenDone = testMode();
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

// Shows the window until the user closes it; the run's exit code (0 for the service layout).
int runWindow(TFUpdate& window, QApplication& app) {
    if (testMode())
        QObject::connect(&window, &TFUpdate::Sequence_Finished, &window,
                         [&window] { printStatuses(*window.Sequence()); });
    window.show();
    app.exec();
    return window.Sequence() ? window.Sequence()->Outcome().ExitCode : Quillon::kExitOk;
}

// The named form with its window: the same run, the same result line, log and exit code.
int runNamedWindow(const TNamedOptions& options, QApplication& app) {
    if (!options.LogFile.empty()) {
        if (const std::string error = checkLogFile(options.LogFile); !error.empty()) {
            std::fprintf(stderr, "Ser_52816_Update: %s\n", error.c_str());
            return Quillon::kExitFile;
        }
    }
    const TLocalTime start = localTimeNow();
    TFUpdate window(options.Update, windowOptions(&options));
    runWindow(window, app);
    return finishRun(*window.Sequence(), options.LogFile, start);
}

int runPositional(const std::vector<std::string>& args, QApplication& app) {
    if (launchModeFor(args) == TLaunchMode::NothingToDo) {
        if (testMode())
            std::fprintf(stderr, "%s\n", kNothingToDoMessage);
        else
            QMessageBox::critical(nullptr, QStringLiteral("DU52816 Serial Update"),
                                  QString::fromLatin1(kNothingToDoMessage));
        return Quillon::kExitUsage;
    }
    QStringList list;
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    TFUpdate window(list, windowOptions(nullptr));
    return runWindow(window, app);
}

} // namespace

int main(int argc, char* argv[]) {
    Quillon::Report_File_Size_Limit_As_Error();
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<TNamedOptions> named;
    if (isNamedForm(args)) {
        named = parseNamedOptions(args);
        if (const std::optional<int> code =
                answerWithoutDevice(*named, testFolder("SER52816_DEVICE_FOLDER", "/dev"),
                                    testFolder("SER52816_SYS_FOLDER", "/sys")))
            return *code;
        if (named->Batch)
            return runBatch(*named, engineSettings());
    }
    if (!Quillon::displayAvailable()) {
        std::fputs("Ser_52816_Update: no display for the update window; --batch runs without one\n",
                   stderr);
        return Quillon::kExitUsage;
    }
    // Only the window needs Qt; its own options are not taken from this command line.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return named ? runNamedWindow(*named, app) : runPositional(args, app);
}
