// The configurator's update dialog starts the real updater of each link (through its test entry
// point) against a simulated converter, which then holds the firmware and the configuration that
// were read back: the serial updater on a pseudo-terminal named COM3, TCP_52816_Update on
// 127.0.0.1:2007 (the port the configurator's command line names, held under a CTest resource
// lock), and Ethernet_Update, through the job file it is given, over UDP on 127.0.0.5.
#include "BootSimulator.h"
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

#include <memory>
#include <ostream>

using namespace Quillon;
using QuillonTest::Child;
using QuillonTest::memory;
using QuillonTest::readFile;

namespace {

enum class Link { Serial, Tcp, Udp };

struct LinkCase {
    const char* Name;
    Link Via;
    const char* Updater;     // the test entry point
    const char* UpdaterName; // as the configurator starts it
    const char* FirmwareName;
    qsizetype FirmwareSize;
    const char* SelectDevice; // "0" old hardware, "1" new
    const char* Button;
    const char* Address; // the simulator's on the network
    std::uint32_t FirmwareArea;
    std::uint32_t ConfigurationArea;
    const char* BankFile;
    int ProtectionReads; // one per operation on the new hardware, one per run on the old
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.Name;
}

const LinkCase kLinks[] = {
    {"serial", Link::Serial, QUILLON_SERIAL_UPDATER, "Ser_52816_Update", "sim52816.sim", 3000, "0",
     "Btn_CreateBinSer", nullptr, 0x004000, 0x024000, "bank.bin", 1},
    {"tcp", Link::Tcp, QUILLON_TCP_UPDATER, "TCP_52816_Update", "sim52816.sim", 3000, "0",
     "Btn_CreateBin", "127.0.0.1", 0x004000, 0x024000, "bank.bin", 1},
    {"udp", Link::Udp, QUILLON_ETHERNET_UPDATER, "Ethernet_Update", "sim52816K.sim", 5000, "1",
     "Btn_CreateBin", "127.0.0.5", 0x8000, 0x68000, "bank_k.bin", 2},
};

// The simulated converter of a link: on a pseudo-terminal or on loopback.
struct Converter {
    explicit Converter(const LinkCase& c) {
        if (c.Via == Link::Serial) {
            serial = std::make_unique<BootSim::BootSimulator>();
            serial->Start();
            EXPECT_TRUE(QFile::link(QString::fromStdString(serial->SlavePath()),
                                    devices.filePath(QStringLiteral("ttyS2")))); // COM3
            return;
        }
        net = std::make_unique<BootSim::NetBootSimulator>(
            c.Via == Link::Tcp ? BootSim::kOldHardware : BootSim::kNewHardware);
        net->Start(c.Via == Link::Tcp ? BootSim::Link::Tcp : BootSim::Link::Udp, c.Address, 2007);
    }
    QByteArray Memory(std::uint32_t address, qsizetype size) const {
        return serial ? memory(*serial, address, size) : memory(*net, address, size);
    }
    std::vector<std::string> Frames() const { return serial ? serial->Frames() : net->Frames(); }

    QTemporaryDir devices;
    std::unique_ptr<BootSim::BootSimulator> serial;
    std::unique_ptr<BootSim::NetBootSimulator> net;
};

class UpdateEndToEnd : public ::testing::TestWithParam<LinkCase> {};

} // namespace

TEST_P(UpdateEndToEnd, FirmwareAndConfigurationReachTheDeviceAndAreReadBack) {
    const LinkCase& c = GetParam();
    const QuillonTest::UpdateProgramFolder program(
        QString::fromUtf8(c.Updater), QString::fromLatin1(c.UpdaterName),
        QString::fromLatin1(c.FirmwareName), c.FirmwareSize, QString::fromLatin1(c.SelectDevice));
    const QDir& folder = program.folder;
    const QByteArray& firmware = program.firmware;
    Converter device(c);
    if (c.Via == Link::Serial) {
        qputenv("SER52816_TEST_MODE", "1");
        qputenv("SER52816_DEVICE_FOLDER", QFile::encodeName(device.devices.path()));
    }

    Reset_State();
    QuillonTest::MessageRecorder recorder;
    TFQuilloneFirmWare window(program.path(),
                              c.Via == Link::Serial ? device.devices.path() : program.path());
    window.show();
    QPushButton* start = Child<QPushButton>(&window, c.Button);
    ASSERT_TRUE(start->isVisible());
    QString chosenPort;
    QString status;
    QuillonTest::When_Modal_Shown([&](QWidget* dialog) {
        if (c.Via == Link::Serial) {
            chosenPort = Child<QComboBox>(dialog, "CB_COM_Port")->currentText();
        } else {
            const QStringList parts = QString::fromLatin1(c.Address).split(QLatin1Char('.'));
            for (int i = 0; i < 4; ++i) {
                auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("E_IP%1").arg(i + 1));
                ASSERT_TRUE(box);
                box->setText(parts[i]);
            }
        }
        Child<QComboBox>(dialog, "CB_Update_Options")->setCurrentIndex(0);
        Child<QCheckBox>(dialog, "CB_Update_Option_Read_Back")->setChecked(true);
        // Runs the updater (after a ping on the network) and waits for it to end.
        QTest::mouseClick(Child<QPushButton>(dialog, "Btn_Update"), Qt::LeftButton);
        status = Child<QLabel>(dialog, "L_Last_Update")->text();
        dialog->close();
    });
    QTest::mouseClick(start, Qt::LeftButton);
    qunsetenv("SER52816_TEST_MODE");
    qunsetenv("SER52816_DEVICE_FOLDER");

    // The outcome of exit code 0, in words or as the code.
    EXPECT_TRUE(
        status.startsWith(QStringLiteral("Last update ")) &&
        (status.endsWith(QStringLiteral(": OK")) || status.endsWith(QStringLiteral("(code 0)"))))
        << status.toStdString() << "\n"
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(recorder.messages.isEmpty())
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    const QByteArray bank = program.binFile(QString::fromLatin1(c.BankFile));
    ASSERT_FALSE(bank.isEmpty());
    EXPECT_EQ(device.Memory(c.FirmwareArea, firmware.size()), firmware);
    EXPECT_EQ(device.Memory(c.ConfigurationArea, bank.size()), bank);
    if (c.Via != Link::Udp) {
        ASSERT_EQ(bank.size(), 26);
        EXPECT_EQ(device.Memory(c.ConfigurationArea + 26, 102), QByteArray(102, '\0'));
    }
    // A datagram link sends a request again when its reply is late (a busy machine): a frame
    // that repeats the one before it is the same request.
    int readRequests = 0;
    std::string previous;
    for (const std::string& frame : device.Frames()) {
        readRequests += frame != previous && frame.size() == 14 && frame.substr(8, 2) == "03";
        previous = frame;
    }
    const int blocks = int((firmware.size() + 127) / 128 + (bank.size() + 127) / 128);
    EXPECT_EQ(readRequests, c.ProtectionReads + blocks) << "the protection checks and the read-back";
    for (const char* bin : {"MASTER", "PROJECTS/Plant 1/bin"})
        EXPECT_TRUE(QDir(folder.filePath(QString::fromLatin1(bin)))
                        .entryList({QStringLiteral("*.b79")})
                        .isEmpty())
            << "no read-back file in " << bin;
    switch (c.Via) {
    case Link::Serial:
        EXPECT_EQ(chosenPort,
                  QStringLiteral("COM3  ") + device.devices.filePath(QStringLiteral("ttyS2")));
        EXPECT_EQ(State().Update_Option, 0);
        EXPECT_TRUE(State().Update_Read_Back);
        break;
    case Link::Tcp:
        EXPECT_EQ(device.net->Connections(), 1);
        EXPECT_EQ(State().Last_IP_Address, QStringLiteral("127.0.0.1"));
        break;
    case Link::Udp:
        EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Ethernet_Update.xml"))));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, UpdateEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.Name); });
