// The configurator starts TCP_52816_Update for old hardware against a simulated converter on
// loopback port 2007 (the port the configurator's command line names), which this test holds
// under a CTest resource lock.
#include "NetBootSimulator.h"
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
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Quillon;
using QuillonTest::Child;
using QuillonTest::memory;
using QuillonTest::readFile;

namespace {

constexpr std::uint32_t kFirmwareArea = 0x004000;
constexpr std::uint32_t kConfigurationArea = 0x024000;

} // namespace

TEST(TcpUpdateEndToEnd, OldHardwareIsUpdatedOverTcpAndReadBack) {
    // The configuration is for the old hardware (TCP).
    const QuillonTest::UpdateProgramFolder program(
        QStringLiteral(QUILLON_TCP_UPDATER), QStringLiteral("TCP_52816_Update"),
        QStringLiteral("sim52816.sim"), 3000, QStringLiteral("0"));
    const QDir& folder = program.folder;
    const QByteArray& firmware = program.firmware;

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
    EXPECT_TRUE(
        status.startsWith(QStringLiteral("Last update ")) &&
        (status.endsWith(QStringLiteral(": OK")) || status.endsWith(QStringLiteral("(code 0)"))))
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
