// quillon_test_steps PROGRAM_FOLDER STEPS: the configurator's start-up on PROGRAM_FOLDER (where
// the shipped program would find itself), then the steps of TestSteps.h instead of a user.
#include "TestSteps.h"
#include "app/Application.h"
#include "app/TFQuilloneFirmWare.h"
#include "shell/WindowLook.h"

#include "ExitCodes.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: quillon_test_steps PROGRAM_FOLDER STEPS\n", stderr);
        return Quillon::kExitUsage;
    }
    const QString programFolder = QString::fromLocal8Bit(argv[1]);
    const QString steps = QString::fromLocal8Bit(argv[2]);
    int qtArgc = 1;
    Quillon::Application app(qtArgc, argv);
    app.setWindowIcon(Quillon::Look::Program_Icon());
    app.setDesktopFileName(QStringLiteral("example.varnholt.QuillonConfigurator"));
    Quillon::Report_Messages_On_Stderr();
    Quillon::TFQuilloneFirmWare mainWindow(programFolder);
    return Quillon::Run_Test_Steps(steps, mainWindow);
}
