// The configurator writes the job file and starts Ethernet_Update for new hardware against a
// simulated converter over UDP on 127.0.0.5, at the boot port the job file names (2007).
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

// The two areas lie 0x60000 bytes apart, so the 5000 byte image, which ends at 0x9388, cannot
// reach the configuration.
constexpr std::uint32_t kFirmwareArea = 0x8000;
constexpr std::uint32_t kConfigurationArea = 0x68000;

} // namespace

TEST(UdpUpdateEndToEnd, NewHardwareIsUpdatedOverUdpAndReadBack) {
    // The configuration is for the new hardware (UDP).
    const QuillonTest::UpdateProgramFolder program(
        QStringLiteral(QUILLON_ETHERNET_UPDATER), QStringLiteral("Ethernet_Update"),
        QStringLiteral("sim52816K.sim"), 5000, QStringLiteral("1"));
    const QDir& folder = program.folder;
    const QByteArray& firmware = program.firmware;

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
    // A datagram link sends a request again when its reply is late (a busy machine): a frame
    // that repeats the one before it is the same request.
    int readRequests = 0;
    std::string previous;
    for (const std::string& frame : device.Frames()) {
        readRequests += frame != previous && frame.size() == 14 && frame.substr(8, 2) == "03";
        previous = frame;
    }
    const int blocks = (firmware.size() + 127) / 128 + (bank.size() + 127) / 128;
    EXPECT_EQ(readRequests, 2 + blocks) << "a protection check per operation and the read-back";
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Ethernet_Update.xml"))));
}
