/*
 * Creates the application object before any window, as Qt requires, then shows the main window and
 * runs the event loop.
 */
#include "shell/Application.h"
#include "shell/TFQuilloneFirmWare.h"
#include "shell/WindowLook.h"

int main(int argc, char* argv[]) {
    Quillon::Application app(argc, argv);
    Quillon::TFQuilloneFirmWare mainWindow(QCoreApplication::applicationDirPath());
    Quillon::Look::Centre_On_Screen(&mainWindow);
    mainWindow.show();
    return app.exec();
}
