#include "TcpUpdaterProgram.h"

#include "CommandLineText.h"
#include "Display.h"
#include "EndSignalWatch.h"
#include "ExitCodes.h"
#include "Interruption.h"
#include "TcpUpdate.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace SerUpdate {

namespace {

TEngineSettings engineSettings(const TTcpOptions& options, const TTcpProgramSettings& settings) {
    TEngineSettings engine = tcpEngineSettings(options, settings.Tcp);
    engine.Timing = settings.Timing;
    if (settings.ReplyLimit)
        engine.Limits.AckSilence = engine.Limits.DataReply = *settings.ReplyLimit;
    engine.Stop = catchInterrupts(Quillon::kExitInterrupted);
    return engine;
}

int runWindow(const TTcpOptions& options, const TTcpProgramSettings& settings, char* argv0) {
    int qtArgc = 1;
    QApplication app(qtArgc, &argv0);
    const TEngineSettings engine = engineSettings(options, settings);
    TWindowOptions window;
    window.Timing = engine.Timing;
    window.Limits = engine.Limits;
    window.CloseWhenDone = settings.CloseWhenDone;
    window.Title = tcpWindowTitle(options);
    window.TransportFactory = engine.TransportFactory;
    window.Stop = engine.Stop;
    const TLocalTime start = localTimeNow();
    TFUpdate form(options.Named.Update, window);
    const TEndSignalWatch watch(form);
    form.show();
    app.exec();
    return finishRun(*form.Sequence(), options.Named.LogFile, start, kTcpProgramName);
}

} // namespace

int runTcpUpdater(const std::vector<std::string>& args, char* argv0,
                  const TTcpProgramSettings& settings) {
    const TTcpOptions options = parseTcpCommandLine(args);
    const bool nothingToDo = options.Positional &&
                             options.Named.Action == TNamedAction::UsageError &&
                             options.Named.Error == kNothingToDoMessage;
    if (nothingToDo && Quillon::displayAvailable()) {
        int qtArgc = 1;
        QApplication app(qtArgc, &argv0);
        QMessageBox::critical(nullptr, QString::fromLatin1(kTcpProgramName),
                              QString::fromLatin1(kNothingToDoMessage));
        return Quillon::kExitUsage;
    }
    if (const std::optional<int> code =
            answerTcpWithoutDevice(options, Quillon::Started_Name(argv0, kTcpProgramName)))
        return *code;
    if (options.Named.Batch || options.Named.Read.Action != TReadAction::None)
        return runBatch(options.Named, engineSettings(options, settings)); // checks the log too
    if (!options.Named.LogFile.empty()) {
        if (const std::string error = checkLogFile(options.Named.LogFile); !error.empty()) {
            std::fprintf(stderr, "%s: %s\n", kTcpProgramName, error.c_str());
            return Quillon::kExitFile;
        }
    }
    if (!Quillon::displayAvailable()) {
        std::fprintf(stderr, "%s: no display for the update window; --batch runs without one\n",
                     kTcpProgramName);
        return Quillon::kExitUsage;
    }
    return runWindow(options, settings, argv0);
}

} // namespace SerUpdate
