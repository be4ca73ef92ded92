#include "app/Application.h"
#include "app/BuildBankCommand.h"
#include "app/TFQuilloneFirmWare.h"
#include "app/TestSteps.h"
#include "shell/WindowLook.h"

#include "Display.h"
#include "ExitCodes.h"
#include "FileSizeSignal.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    Quillon::Report_File_Size_Limit_As_Error();
    if (const std::optional<int> exitCode = Quillon::Run_Command_Line(argc, argv))
        return *exitCode; // no window, no display
    if (!Quillon::displayAvailable()) {
        std::fputs("Quillon_Ethernet_DeviceNetSlave: no display for the window; --build-bank runs "
                   "without one (see --help)\n",
                   stderr);
        return Quillon::kExitUsage;
    }
    Quillon::Application app(argc, argv);
    app.setWindowIcon(Quillon::Look::Program_Icon());
    app.setDesktopFileName(QStringLiteral("example.varnholt.QuillonConfigurator"));
    const std::optional<QString> testSteps = Quillon::Test_Steps_From_Environment();
    if (testSteps)
        Quillon::Report_Messages_On_Stderr();
    Quillon::TFQuilloneFirmWare mainWindow(QCoreApplication::applicationDirPath());
    if (testSteps)
        return Quillon::Run_Test_Steps(*testSteps, mainWindow);
    Quillon::Look::Centre_On_Screen(&mainWindow);
    mainWindow.show();
    return app.exec();
}
