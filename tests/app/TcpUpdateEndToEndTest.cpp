// The configurator starts TCP_52816_Update for old hardware against a simulated converter on
// loopback port 2007 (the port the configurator's command line names), which this test holds
// under a CTest resource lock.
#include "NetBootSimulator.h"
#include "app/TFQuilloneFirmWare.h"
#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"
#include "shell/ProgramState.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include "support/WidgetHelpers.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Quillon;
using QuillonTest::Child;

namespace {

constexpr std::uint32_t kFirmwareArea = 0x004000;
constexpr std::uint32_t kConfigurationArea = 0x024000;

QByteArray memory(const BootSim::NetBootSimulator& device, std::uint32_t address, qsizetype size) {
    const std::vector<std::uint8_t> bytes =
        device.Memory(address, static_cast<std::uint32_t>(size));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(TcpUpdateEndToEnd, OldHardwareIsUpdatedOverTcpAndReadBack) {
    QTemporaryDir program;
    const QDir folder(program.path());
    ASSERT_TRUE(QFile::link(QStringLiteral(QUILLON_TCP_UPDATER),
                            folder.filePath(QStringLiteral("TCP_52816_Update"))));
    folder.mkpath(QStringLiteral("MASTER"));
    folder.mkpath(QStringLiteral("PROJECTS/Plant 1/bin"));
    QByteArray firmware(3000, '\0');
    for (char& b : firmware)
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    writeFile(folder.filePath(QStringLiteral("MASTER/sim52816.sim")), firmware);
    ParameterTexts texts = ParGen_Defaults();
    texts.Set(QStringLiteral("Select_Device"), QStringLiteral("0")); // old hardware: TCP
    writeFile(folder.filePath(QStringLiteral("PROJECTS/Plant 1/ParGen.xml")),
              Parameter_File_Bytes(texts));
    writeFile(folder.filePath(QStringLiteral("Quillon.xml")),
              "<Conf_Settings><lastproj><projectname>Plant 1</projectname></lastproj>"
              "</Conf_Settings>");

    BootSim::NetBootSimulator device(BootSim::kOldHardware);
    device.Start(BootSim::Link::Tcp, "127.0.0.1", 2007);

    Reset_State();
    QuillonTest::MessageRecorder recorder;
    TFQuilloneFirmWare window(program.path(), program.path());
    window.show();
    QPushButton* ethernet = Child<QPushButton>(&window, "Btn_CreateBin");
    ASSERT_TRUE(ethernet->isVisible());
    QString status;
    QuillonTest::When_Modal_Shown([&](QWidget* dialog) {
        const char* parts[] = {"127", "0", "0", "1"};
        for (int i = 0; i < 4; ++i) {
            auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("E_IP%1").arg(i + 1));
            ASSERT_TRUE(box);
            box->setText(QString::fromLatin1(parts[i]));
        }
        Child<QComboBox>(dialog, "CB_Update_Options")->setCurrentIndex(0);
        Child<QCheckBox>(dialog, "CB_Update_Option_Read_Back")->setChecked(true);
        // Pings 127.0.0.1, runs the updater and waits for it to end.
        QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Update"), Qt::LeftButton);
        status = Child<QLabel>(dialog, "L_Last_Update")->text();
        dialog->close();
    });
    QTest::mouseClick(ethernet, Qt::LeftButton);

    // The outcome of exit code 0, in words or as the code.
    EXPECT_TRUE(status.startsWith(QStringLiteral("Last update ")) &&
                (status.endsWith(QStringLiteral(": OK")) ||
                 status.endsWith(QStringLiteral("(code 0)"))))
        << status.toStdString() << "\n"
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(recorder.messages.isEmpty())
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    const QByteArray bankList =
        readFile(folder.filePath(QStringLiteral("PROJECTS/Plant 1/bin/bank.bin")));
    ASSERT_EQ(bankList.size(), 26);
    EXPECT_EQ(memory(device, kFirmwareArea, firmware.size()), firmware);
    EXPECT_EQ(memory(device, kConfigurationArea, bankList.size()), bankList);
    int readRequests = 0;
    for (const std::string& frame : device.Frames())
        readRequests += frame.size() == 14 && frame.substr(8, 2) == "03";
    EXPECT_EQ(readRequests, 1 + 24 + 1); // protection word, firmware and bank list read back
    EXPECT_EQ(device.Connections(), 1);
    EXPECT_EQ(State().Last_IP_Address, QStringLiteral("127.0.0.1"));
}
