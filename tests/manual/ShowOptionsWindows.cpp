// Shows the Software Options dialog or the about box for a person to look at (under Xvfb, say):
//   quillon_show_options PROGRAM-FOLDER options [PAGE 0..2] [LANGUAGE] [checked]
//   quillon_show_options PROGRAM-FOLDER about
// "checked" shows the outcome of a version check that found a new version.
#include "language/LangTable.h"
#include "shell/WebLinks.h"
#include "language/TFAbout.h"
#include "language/TFSoftOptions.h"
#include "shell/ProgramState.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using namespace Quillon;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    Set_Program_Folder(args.at(1));
    State().SW_Code = kSwCode;
    State().En_Internet = true;
    State().En_Update = true;
    State().Name_Language = args.size() > 4 ? args.at(4) : kDefaultLanguage;
    Load_Language();

    if (args.at(2) == QStringLiteral("about")) {
        TFAbout about;
        about.show();
        return app.exec();
    }
    TFSoftOptions options;
    options.Set_Version_Check([] { return true; });
    Quillon::Set_Web_Opener([](const QUrl&) {});
    options.show();
    const int page = args.size() > 3 ? args.at(3).toInt() : 0;
    options.findChild<QTabWidget*>(QStringLiteral("PC_Options"))->setCurrentIndex(page);
    if (args.size() > 5 && args.at(5) == QStringLiteral("checked"))
        options.findChild<QPushButton*>(QStringLiteral("Btn_Check_Update"))->click();
    return app.exec();
}
