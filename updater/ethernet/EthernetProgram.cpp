#include "EthernetProgram.h"

#include "BatchRun.h"
#include "CommandLineText.h"
#include "Display.h"
#include "EthernetBatch.h"
#include "EndSignalWatch.h"
#include "ExitCodes.h"
#include "Interruption.h"
#include "TFEthernetUpdate.h"
#include "JobDevice.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace SerUpdate {

namespace {

int runWindow(const TEthernetOptions& options, const TJob& job, bool closeWhenDone,
              QApplication& app, const std::atomic<bool>* stop) {
    const TLocalTime start = localTimeNow();
    TFEthernetUpdate window(job, udpDeviceFactory(), closeWhenDone, stop);
    const TEndSignalWatch watch(window);
    window.show();
    app.exec();
    return finishEthernetRun(window.Run(), options, start);
}

} // namespace

int runEthernetProgram(int argc, char* argv[], bool closeWhenDone) {
    TEthernetOptions options =
        parseEthernetOptions(std::vector<std::string>(argv + 1, argv + argc));
    options.Program = Quillon::Started_Name(argv[0], kEthernetProgramName);
    const std::atomic<bool>* stop = catchInterrupts(Quillon::kExitInterrupted);
    if (options.Batch)
        return runEthernetBatch(options, udpDeviceFactory(), stop);
    if (const std::optional<int> code = answerEthernetWithoutDevice(options))
        return *code;
    if (isReadingRun(options))
        return runEthernetReading(options, stop);
    if (!Quillon::displayAvailable()) {
        std::fprintf(stderr, "%s: no display for the update window; --batch runs without one\n",
                     kEthernetProgramName);
        return Quillon::kExitUsage;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    int code = 0;
    const std::optional<TJob> job = loadEthernetJob(options, code);
    if (!job) {
        if (!closeWhenDone)
            QMessageBox::critical(nullptr, QString::fromLatin1(kEthernetProgramName),
                                  QStringLiteral("The job file %1 cannot be used.")
                                      .arg(QString::fromStdString(options.JobFile)));
        return code;
    }
    return runWindow(options, *job, closeWhenDone, app, stop);
}

} // namespace SerUpdate
