// The configurator writes the job file and starts Ethernet_Update for new hardware against a
// simulated converter over UDP on 127.0.0.5, at the boot port the job file names (2007).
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

constexpr std::uint32_t kFirmwareArea = 0x8000;
constexpr std::uint32_t kConfigurationArea = 0x68000;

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

TEST(UdpUpdateEndToEnd, NewHardwareIsUpdatedOverUdpAndReadBack) {
    QTemporaryDir program;
    const QDir folder(program.path());
    ASSERT_TRUE(QFile::link(QStringLiteral(QUILLON_ETHERNET_UPDATER),
                            folder.filePath(QStringLiteral("Ethernet_Update"))));
    folder.mkpath(QStringLiteral("MASTER"));
    folder.mkpath(QStringLiteral("PROJECTS/Plant 1/bin"));
    QByteArray firmware(5000, '\0');
    for (char& b : firmware)
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    writeFile(folder.filePath(QStringLiteral("MASTER/sim52816K.sim")), firmware);
    ParameterTexts texts = ParGen_Defaults();
    texts.Set(QStringLiteral("Select_Device"), QStringLiteral("1")); // new hardware: UDP
    writeFile(folder.filePath(QStringLiteral("PROJECTS/Plant 1/ParGen.xml")),
              Parameter_File_Bytes(texts));
    writeFile(folder.filePath(QStringLiteral("Quillon.xml")),
              "<Conf_Settings><lastproj><projectname>Plant 1</projectname></lastproj>"
              "</Conf_Settings>");

    BootSim::NetBootSimulator device(BootSim::kNewHardware);
    device.Start(BootSim::Link::Udp, "127.0.0.5", 2007);

    Reset_State();
    QuillonTest::MessageRecorder recorder;
    TFQuilloneFirmWare window(program.path(), program.path());
    window.show();
    QPushButton* ethernet = Child<QPushButton>(&window, "Btn_CreateBin");
    ASSERT_TRUE(ethernet->isVisible());
    QString status;
    QuillonTest::When_Modal_Shown([&](QWidget* dialog) {
        const char* parts[] = {"127", "0", "0", "5"};
        for (int i = 0; i < 4; ++i) {
            auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("E_IP%1").arg(i + 1));
            ASSERT_TRUE(box);
            box->setText(QString::fromLatin1(parts[i]));
        }
        Child<QComboBox>(dialog, "CB_Update_Options")->setCurrentIndex(0);
        Child<QCheckBox>(dialog, "CB_Update_Option_Read_Back")->setChecked(true);
        // Pings 127.0.0.5, writes the job file, runs the updater and waits for it to end.
        QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Update"), Qt::LeftButton);
        status = Child<QLabel>(dialog, "L_Last_Update")->text();
        dialog->close();
    });
    QTest::mouseClick(ethernet, Qt::LeftButton);

    EXPECT_TRUE(status.startsWith(QStringLiteral("Last update ")) &&
                status.endsWith(QStringLiteral(": OK")))
        << status.toStdString() << "\n"
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(recorder.messages.isEmpty())
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    const QByteArray bank =
        readFile(folder.filePath(QStringLiteral("PROJECTS/Plant 1/bin/bank_k.bin")));
    ASSERT_FALSE(bank.isEmpty());
    EXPECT_EQ(memory(device, kFirmwareArea, firmware.size()), firmware);
    EXPECT_EQ(memory(device, kConfigurationArea, bank.size()), bank);
    int readRequests = 0;
    for (const std::string& frame : device.Frames())
        readRequests += frame.size() == 14 && frame.substr(8, 2) == "03";
    const int blocks = (firmware.size() + 127) / 128 + (bank.size() + 127) / 128;
    EXPECT_EQ(readRequests, 2 + blocks) << "a protection check per operation and the read-back";
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Ethernet_Update.xml"))));
}
