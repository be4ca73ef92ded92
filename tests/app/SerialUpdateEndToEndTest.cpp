// The configurator starts the real serial updater against a simulated converter.
#include "BootSimulator.h"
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

QByteArray memory(const BootSim::BootSimulator& device, std::uint32_t address, qsizetype size) {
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

TEST(SerialUpdateEndToEnd, FirmwareAndBankListReachTheDeviceAndAreReadBack) {
    QTemporaryDir program;
    const QDir folder(program.path());
    ASSERT_TRUE(QFile::link(QStringLiteral(QUILLON_SERIAL_UPDATER),
                            folder.filePath(QStringLiteral("Ser_52816_Update"))));
    folder.mkpath(QStringLiteral("MASTER"));
    folder.mkpath(QStringLiteral("PROJECTS/Plant 1/bin"));
    QByteArray firmware(3000, '\0');
    for (char& b : firmware)
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    writeFile(folder.filePath(QStringLiteral("MASTER/sim52816.sim")), firmware);
    ParameterTexts texts = ParGen_Defaults();
    texts.Set(QStringLiteral("Select_Device"), QStringLiteral("0")); // old hardware: serial offered
    writeFile(folder.filePath(QStringLiteral("PROJECTS/Plant 1/ParGen.xml")),
              Parameter_File_Bytes(texts));
    writeFile(folder.filePath(QStringLiteral("Quillon.xml")),
              "<Conf_Settings><lastproj><projectname>Plant 1</projectname></lastproj>"
              "</Conf_Settings>");

    BootSim::BootSimulator device;
    device.Start();
    QTemporaryDir devices;
    ASSERT_TRUE(QFile::link(QString::fromStdString(device.SlavePath()),
                            devices.filePath(QStringLiteral("ttyS2")))); // COM3
    qputenv("SER52816_TEST_MODE", "1");
    qputenv("SER52816_DEVICE_FOLDER", QFile::encodeName(devices.path()));

    Reset_State();
    QuillonTest::MessageRecorder recorder;
    TFQuilloneFirmWare window(program.path(), devices.path());
    window.show();
    QPushButton* serial = Child<QPushButton>(&window, "Btn_CreateBinSer");
    ASSERT_TRUE(serial->isVisible());
    QString chosenPort;
    QString status;
    QuillonTest::When_Modal_Shown([&](QWidget* dialog) {
        chosenPort = Child<QComboBox>(dialog, "CB_COM_Port")->currentText();
        Child<QComboBox>(dialog, "CB_Update_Options")->setCurrentIndex(0);
        Child<QCheckBox>(dialog, "CB_Update_Option_Read_Back")->setChecked(true);
        // Runs the updater and waits for it to end.
        QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Update"), Qt::LeftButton);
        status = Child<QLabel>(dialog, "L_Last_Update")->text();
        dialog->close();
    });
    QTest::mouseClick(serial, Qt::LeftButton);
    qunsetenv("SER52816_TEST_MODE");
    qunsetenv("SER52816_DEVICE_FOLDER");

    EXPECT_EQ(chosenPort, QStringLiteral("COM3  ") + devices.filePath(QStringLiteral("ttyS2")));
    EXPECT_TRUE(status.startsWith(QStringLiteral("Last update ")) &&
                status.endsWith(QStringLiteral(": OK")))
        << status.toStdString();
    EXPECT_TRUE(recorder.messages.isEmpty())
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    const QByteArray bankList =
        readFile(folder.filePath(QStringLiteral("PROJECTS/Plant 1/bin/bank.bin")));
    ASSERT_EQ(bankList.size(), 26);
    EXPECT_EQ(memory(device, kFirmwareArea, firmware.size()), firmware);
    EXPECT_EQ(memory(device, kConfigurationArea, bankList.size()), bankList);
    EXPECT_EQ(memory(device, kConfigurationArea + 26, 102), QByteArray(102, '\0')); // padding

    int readRequests = 0;
    for (const std::string& frame : device.Frames())
        readRequests += frame.size() == 14 && frame.substr(8, 2) == "03";
    EXPECT_EQ(readRequests, 1 + 24 + 1); // protection word, firmware and bank list read back
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("MASTER")))
                    .entryList({QStringLiteral("*.b79")})
                    .isEmpty());
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("PROJECTS/Plant 1/bin")))
                    .entryList({QStringLiteral("*.b79")})
                    .isEmpty());
    EXPECT_EQ(State().Update_Option, 0);
    EXPECT_TRUE(State().Update_Read_Back);
}
