// Shows the update dialog for a person to look at: update_dialog_preview <form type> [address].
// COM3 and COM33 are present through pseudo-terminals; nothing is ever started or pinged.
#include "language/LangTable.h"
#include "shell/ProgramState.h"
#include "update/TFBoot.h"

#include "support/DeviceFolder.h"
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Quillon::Load_Default_Lang();
    Quillon::State().SW_Code = Quillon::kSwCode;
    if (argc > 2)
        Quillon::State().Last_IP_Address = QString::fromLocal8Bit(argv[2]);
    QuillonTest::DeviceFolder dev;
    dev.addPort(QStringLiteral("ttyS2"));
    dev.addPort(QStringLiteral("ttyUSB0"));
    Quillon::TFBoot dialog(nullptr, dev.path());
    dialog.Set_Form_Type(argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0);
    dialog.show();
    return app.exec();
}
