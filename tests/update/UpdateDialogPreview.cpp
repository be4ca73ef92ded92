// Shows the update dialog for a person to look at:
//   update_dialog_preview <form type> [address] [--marked] [--open] [--after CODE] [--firmware]
// COM3 and COM33 are present through pseudo-terminals; nothing is ever pinged. --marked adds USB
// adapters from a stand-in sysfs, one this user may not open and one in use; --after runs a
// stand-in serial updater that ends with exit code CODE, so that the status line shows; --open
// opens the port list; --firmware puts a 128 KiB firmware image into MASTER (else it is missing).
#include "language/LangTable.h"
#include "shell/ProgramState.h"
#include "update/TFBoot.h"
#include "update/UBoot.h"

#include "support/DeviceFolder.h"
#include "support/SysfsTree.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTimer>
#include <cerrno>

namespace {

// A program folder with an open configuration.
void programFolderWithProject(const QTemporaryDir& folder) {
    Quillon::Set_Program_Folder(folder.path());
    Quillon::State().Name_Project = QStringLiteral("Plant1");
    Quillon::State().Path_Project = Quillon::State().Path_Projects + QStringLiteral("/Plant1");
    QDir().mkpath(Quillon::State().Path_Project + QStringLiteral("/bin"));
}

// The old hardware's firmware image in MASTER: 128 KiB of a counting pattern.
void firmwareImage() {
    QDir().mkpath(Quillon::State().Path_Master);
    QFile image(Quillon::State().Path_Master + QLatin1Char('/') + Quillon::kFirmwareImage);
    QByteArray bytes(128 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i);
    if (image.open(QIODevice::WriteOnly))
        image.write(bytes);
}

// A serial updater that exits with `code`.
void standInUpdater(int code) {
    QFile program(Quillon::Updater_Path(Quillon::kSerialUpdater));
    if (program.open(QIODevice::WriteOnly))
        program.write("#!/bin/sh\nsleep 1\nexit " + QByteArray::number(code) + '\n');
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    Quillon::Load_Default_Lang();
    Quillon::State().SW_Code = Quillon::kSwCode;
    if (args.size() > 1 && !args[1].startsWith(QStringLiteral("--")))
        Quillon::State().Last_IP_Address = args[1];
    QTemporaryDir programFolder;
    const qsizetype after = args.indexOf(QStringLiteral("--after"));
    programFolderWithProject(programFolder);
    if (args.contains(QStringLiteral("--firmware")))
        firmwareImage();
    if (after >= 0 && after + 1 < args.size())
        standInUpdater(args[after + 1].toInt());

    QuillonTest::DeviceFolder dev;
    QuillonTest::SysfsTree sys;
    dev.addPort(QStringLiteral("ttyS2"));
    dev.addPort(QStringLiteral("ttyUSB0"));
    Quillon::PortSource source{dev.path(), sys.root()};
    if (args.contains(QStringLiteral("--marked"))) {
        dev.addPort(QStringLiteral("ttyUSB1"));
        dev.addPort(QStringLiteral("ttyUSB2"));
        dev.hold(QStringLiteral("ttyUSB2"));
        sys.addUsbTty(QStringLiteral("ttyUSB0"), QStringLiteral("1-2"), "FT232R USB UART",
                      "A1B2C3");
        sys.addUsbTty(QStringLiteral("ttyUSB1"), QStringLiteral("1-3"), "CP2102 USB to UART",
                      "0001");
        sys.addUsbTty(QStringLiteral("ttyUSB2"), QStringLiteral("1-4"), "USB-Serial Controller",
                      "");
        source.probe = [](const QString& path) {
            return path.endsWith(QStringLiteral("/ttyUSB1")) ? EACCES
                                                             : Quillon::Open_Port_Probe(path);
        };
    }
    Quillon::TFBoot dialog(nullptr, dev.path());
    dialog.Set_Port_Source(source);
    dialog.Set_Form_Type(args.isEmpty() ? 0 : args[0].toInt());
    dialog.show();
    if (after >= 0)
        QTimer::singleShot(300, &dialog, [&dialog] { dialog.Btn_UpdateClick(); });
    if (args.contains(QStringLiteral("--open")))
        QTimer::singleShot(after >= 0 ? 2000 : 300, &dialog, [&dialog] {
            dialog.findChild<QComboBox*>(QStringLiteral("CB_COM_Port"))->showPopup();
        });
    return app.exec();
}
