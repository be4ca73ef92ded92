/*
 * Runs a command-line job and returns its exit code, or else shows the main window and stays in
 * the event loop until that ends.
 */
#include "app/Application.h"
#include "app/BuildBankCommand.h"
#include "app/TFQuilloneFirmWare.h"
#include "shell/WindowLook.h"

#include "Display.h"
#include "ExitCodes.h"
#include "FileSizeSignal.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    // Comes first so that it covers command-line jobs as well as the window.
    Quillon::Report_File_Size_Limit_As_Error();
    if (const std::optional<int> exitCode = Quillon::Run_Command_Line(argc, argv))
        return *exitCode; // no window, no display
    // Tested before the application object exists, because Qt aborts the process when it cannot
    // reach a display.
    if (!Quillon::displayAvailable()) {
        std::fprintf(stderr,
                     "%s: no display for the window; --build-bank runs without one (see "
                     "--help)\n",
                     Quillon::Started_Program_Name(argc, argv).toLocal8Bit().constData());
        return Quillon::kExitUsage;
    }
    Quillon::Application app(argc, argv);
    app.setWindowIcon(Quillon::Look::Program_Icon());
    app.setDesktopFileName(QStringLiteral("example.varnholt.QuillonConfigurator"));
    // Declared after app, so it is destroyed first: widgets must not outlive the application
    // object.
    Quillon::TFQuilloneFirmWare mainWindow(QCoreApplication::applicationDirPath());
    Quillon::Look::Centre_On_Screen(&mainWindow);
    mainWindow.show();
    return app.exec();
}
