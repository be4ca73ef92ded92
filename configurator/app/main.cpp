#include "app/Application.h"
#include "app/BuildBankCommand.h"
#include "app/TFQuilloneFirmWare.h"
#include "shell/WindowLook.h"

int main(int argc, char* argv[]) {
    if (const std::optional<int> exitCode = Quillon::Run_Command_Line(argc, argv))
        return *exitCode; // no window, no display
    Quillon::Application app(argc, argv);
    Quillon::TFQuilloneFirmWare mainWindow(QCoreApplication::applicationDirPath());
    Quillon::Look::Centre_On_Screen(&mainWindow);
    mainWindow.show();
    return app.exec();
}
