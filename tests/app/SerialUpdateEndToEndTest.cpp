// The configurator starts the real serial updater against a simulated converter.
#include "BootSimulator.h"
#include "app/TFQuilloneFirmWare.h"
#include "shell/ProgramState.h"

#include "UpdateEndToEnd.h"
#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include "support/WidgetHelpers.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Quillon;
using QuillonTest::Child;
using QuillonTest::memory;
using QuillonTest::readFile;

namespace {

// Data reaches both areas in blocks of 128 bytes, which is where the padding and the count of read
// requests expected in the test come from.
constexpr std::uint32_t kFirmwareArea = 0x004000;
constexpr std::uint32_t kConfigurationArea = 0x024000;

} // namespace

TEST(SerialUpdateEndToEnd, FirmwareAndBankListReachTheDeviceAndAreReadBack) {
    // The configuration is for the old hardware (serial offered).
    const QuillonTest::UpdateProgramFolder program(
        QStringLiteral(QUILLON_SERIAL_UPDATER), QStringLiteral("Ser_52816_Update"),
        QStringLiteral("sim52816.sim"), 3000, QStringLiteral("0"));
    // Both are references into the program folder object, so that object has to live until the
    // last check.
    const QDir& folder = program.folder;
    const QByteArray& firmware = program.firmware;

    BootSim::BootSimulator device;
    device.Start();
    QTemporaryDir devices;
    ASSERT_TRUE(QFile::link(QString::fromStdString(device.SlavePath()),
                            devices.filePath(QStringLiteral("ttyS2")))); // COM3
    // A child process inherits the environment, so both variables must be set before the click
    // that starts the updater. They are cleared right after it because they would otherwise stay
    // set for later tests in this process.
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
    // This has to be registered before the click on the serial button: that click returns only
    // once the modal dialog has closed. What the checks need is copied into local strings, since
    // the dialog is no longer open by then.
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

    // The port list shows the COM name, two spaces and the path of the link, not the path of the
    // pseudo-terminal behind it.
    EXPECT_EQ(chosenPort, QStringLiteral("COM3  ") + devices.filePath(QStringLiteral("ttyS2")));
    EXPECT_TRUE(status.startsWith(QStringLiteral("Last update ")) &&
                status.endsWith(QStringLiteral(": OK")))
        << status.toStdString();
    EXPECT_TRUE(recorder.messages.isEmpty())
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    const QByteArray bankList =
        readFile(folder.filePath(QStringLiteral("PROJECTS/Plant 1/bin/bank.bin")));
    // The size is asserted because the padding check starts at the fixed offset 26; 26 bytes of
    // list and 102 zeros fill one block of 128.
    ASSERT_EQ(bankList.size(), 26);
    EXPECT_EQ(memory(device, kFirmwareArea, firmware.size()), firmware);
    EXPECT_EQ(memory(device, kConfigurationArea, bankList.size()), bankList);
    EXPECT_EQ(memory(device, kConfigurationArea + 26, 102), QByteArray(102, '\0')); // padding

    int readRequests = 0;
    // Each comparison adds 0 or 1, so only frames of 14 characters with "03" at positions 8 and 9
    // are counted.
    for (const std::string& frame : device.Frames())
        readRequests += frame.size() == 14 && frame.substr(8, 2) == "03";
    // 3000 bytes of firmware need 24 blocks, as 23 hold only 2944; the bank list fits in one.
    EXPECT_EQ(readRequests, 1 + 24 + 1); // protection word, firmware and bank list read back
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("MASTER")))
                    .entryList({QStringLiteral("*.b79")})
                    .isEmpty());
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("PROJECTS/Plant 1/bin")))
                    .entryList({QStringLiteral("*.b79")})
                    .isEmpty());
    // The choices made in the dialog outlive it in the shared state.
    EXPECT_EQ(State().Update_Option, 0);
    EXPECT_TRUE(State().Update_Read_Back);
}
