/*
 * Runs a semicolon-separated list of steps against the open configurator and turns the outcome
 * into an exit code. Each step name is checked first, then run, and the run stops at the first
 * failure. A message counter shared with the installed handler lets a step fail even when its own
 * call succeeded.
 */
#include "TestSteps.h"

#include "ExitCodes.h"
#include "configurations/ConfigurationFolders.h"
#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"
#include "image/USaveBincc.h"
#include "shell/ErrorReport.h"
#include "shell/MessageSeam.h"

#include <QTextStream>
#include <QWidget>

namespace Quillon {

namespace {

// Only the handler set by Report_Messages_On_Stderr raises this, so without that call a message
// box cannot fail a step.
int messagesShown = 0;

// Runs one step; false when it failed.
bool runStep(const QString& step, QWidget& mainWindow) {
    if (step.startsWith(QStringLiteral("new="))) {
        const NewConfigurationResult result = Create_Configuration(step.mid(4));
        if (result == NewConfigurationResult::NotPermitted)
            Message::Error(nullptr, Not_Permitted_Text());
        return result == NewConfigurationResult::Created;
    }
    if (step == QStringLiteral("parameters"))
        return Run_Guarded([] { Write_Parameter_File(ParGen_Defaults()); });
    if (step == QStringLiteral("bank")) {
        return Run_Guarded(&Build_And_Save_Bank_Files);
    }
    if (step == QStringLiteral("close"))
        return mainWindow.close();
    return false;
}

// Must accept the same names as runStep: a step missing here ends the run as a usage error and is
// never tried.
bool isKnown(const QString& step) {
    return step.startsWith(QStringLiteral("new=")) || step == QStringLiteral("parameters") ||
           step == QStringLiteral("bank") || step == QStringLiteral("close");
}

} // namespace

void Report_Messages_On_Stderr() {
    Message::Set_Handler([](Message::Kind, const QString& text) {
        ++messagesShown;
        QTextStream(stderr) << "message: " << text << Qt::endl;
        return false; // no to every question
    });
}

int Run_Test_Steps(const QString& steps, QWidget& mainWindow) {
    QTextStream out(stdout);
    for (const QString& step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!isKnown(step)) {
            QTextStream(stderr) << "unknown step: " << step << Qt::endl;
            return kExitUsage;
        }
        // Taken anew for each step, so messages shown earlier, such as during start, do not count
        // against it.
        const int before = messagesShown;
        if (!runStep(step, mainWindow) || messagesShown != before) {
            QTextStream(stderr) << step << ": failed" << Qt::endl;
            return kExitFile;
        }
        out << step << ": ok" << Qt::endl;
    }
    return kExitOk;
}

} // namespace Quillon
