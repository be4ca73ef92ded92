// The Windows updaters (built with MinGW) under Wine against the simulated converter, one table of
// runs over the links: Ser_52816_Update.exe on COM5, a link in the prefix's dosdevices to the
// simulated boot loader's pseudo-terminal, so every byte goes through the Win32 serial backend;
// TCP_52816_Update.exe and Ethernet_Update.exe (Winsock) on loopback. Each run writes and
// verifies, or ends with the code of its cause. Without MinGW or Wine the tests are skipped with
// the reason; with CI=true that is a failure.
#include "NetBootSimulator.h"
#include "WinePrefix.h"
#include "updater/ethernet/JobText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

using QuillonTest::WinePrefix;
using QuillonTest::WineRun;

namespace {

constexpr int kComPort = 5;
// The network updaters' own loopback address.
constexpr const char* kLoopback = "127.0.0.5";
// The serial flasher's firmware area holds at most this much.
constexpr std::size_t kSerialFirmwareSize = 131072;

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

enum class Link { Serial, Tcp, Udp };

const char* linkName(Link link) {
    switch (link) {
    case Link::Serial:
        return "serial";
    case Link::Tcp:
        return "tcp";
    case Link::Udp:
        return "udp";
    }
    return "?";
}

// The simulated converter a run talks to: the serial boot loader on a pseudo-terminal, the old
// hardware over TCP, or the new hardware over UDP.
struct Device {
    explicit Device(Link link) : Kind(link) {
        if (link == Link::Serial) {
            Serial.emplace();
            Serial->Start();
            return;
        }
        Net = std::make_unique<BootSim::NetBootSimulator>(
            link == Link::Tcp ? BootSim::kOldHardware : BootSim::kNewHardware);
        Net->Start(link == Link::Tcp ? BootSim::Link::Tcp : BootSim::Link::Udp, kLoopback);
    }

    // Where the firmware and the configuration go on this hardware.
    std::uint32_t FirmwareStart() const { return Kind == Link::Udp ? 0x008000 : 0x004000; }
    std::uint32_t ConfigurationStart() const { return Kind == Link::Udp ? 0x068000 : 0x024000; }

    std::vector<std::uint8_t> Memory(std::uint32_t address, std::size_t size) const {
        return Serial ? Serial->Memory(address, std::uint32_t(size))
                      : Net->Memory(address, std::uint32_t(size));
    }
    std::size_t WriteFrames() const {
        std::size_t n = 0;
        for (const std::string& frame : Serial ? Serial->Frames() : Net->Frames())
            n += frame.size() > 10 && frame.compare(8, 2, "02") == 0;
        return n;
    }
    // The updater's name for the device in its result line.
    std::string PortText() const {
        return Serial ? "COM" + std::to_string(kComPort)
                      : std::string(kLoopback) + ":" + std::to_string(Net->Port());
    }

    Link Kind;
    std::optional<BootSim::BootSimulator> Serial;
    std::unique_ptr<BootSim::NetBootSimulator> Net;
};

// How the program is started.
enum class Form {
    Options,      // its own named options
    Configurator, // as the configurator starts it: TCP's positional form, Ethernet's job file
};

// What the device holds after the run.
enum class Stored {
    Everything, // the firmware and the configuration
    Nothing,    // no write frame reached it, and the firmware is not in its memory
    Unchecked,
};

// One run of a Windows updater against the simulated converter.
struct RunCase {
    const char* Name;
    Link Over;
    Form StartedBy;
    std::function<void(Device&)> Arrange;
    std::size_t FirmwareSize;
    bool WithConfiguration;
    QStringList Extra; // options after the serial flasher's own
    int ExitCode;
    // The result line, "{port}" standing for the device's name; the whole line when it ends with
    // a line feed, else its start (the reason's words are the program's).
    std::string Result;
    Stored Holds;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << linkName(c.Over) << '_' << c.Name;
}

std::string withPort(std::string text, const std::string& port) {
    const auto at = text.find("{port}");
    return at == std::string::npos ? text : text.replace(at, 6, port);
}

// One Wine prefix for every case: wineboot takes seconds.
class WineUpdater : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* program :
             {WINDOWS_FLASHER, WINDOWS_TEST_FLASHER, WINDOWS_TCP_UPDATER, WINDOWS_ETHERNET_UPDATER})
            if (!QFile::exists(QString::fromUtf8(program)))
                why_ = "the Windows updaters were not built (no x86_64-w64-mingw32-g++-posix "
                       "found)";
        if (!why_.empty())
            return;
        if (QStringLiteral(WINE_COMMAND).isEmpty()) {
            why_ = "wine was not found";
            return;
        }
        prefix_ = std::make_unique<WinePrefix>(QStringLiteral(WINE_COMMAND),
                                               QStringLiteral(WINESERVER_COMMAND));
        if (!prefix_->Ready())
            why_ = "Wine did not start: " + prefix_->Error();
    }
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override {
        if (!why_.empty()) {
            if (inCi())
                FAIL() << why_;
            GTEST_SKIP() << "Windows updater tests skipped: " << why_;
        }
    }

    // The device on link; a serial one becomes COM5 of the prefix.
    std::unique_ptr<Device> Connect(Link link) {
        auto device = std::make_unique<Device>(link);
        if (link == Link::Serial)
            EXPECT_TRUE(prefix_->LinkComPort(kComPort,
                                             QString::fromStdString(device->Serial->SlavePath())));
        return device;
    }

    QString WriteFile(const char* name, const std::vector<std::uint8_t>& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return WinePrefix::WindowsPath(path);
    }

    // The case's program with its files, started as the case says.
    WineRun Start(const RunCase& c, const Device& device, const QString& firmware,
                  const QString& bank) {
        const QString port = c.Over == Link::Serial ? QStringLiteral("COM%1").arg(kComPort)
                                                    : QString::number(device.Net->Port());
        switch (c.Over) {
        case Link::Serial: { // the test program in batch mode, with short pauses
            QStringList args{QStringLiteral("--port"), port, QStringLiteral("--firmware"),
                             firmware};
            if (c.WithConfiguration)
                args << QStringLiteral("--config") << bank;
            return prefix_->Run(QStringLiteral(WINDOWS_TEST_FLASHER),
                                args << QStringLiteral("--verify") << c.Extra
                                     << QStringLiteral("--batch"),
                                {QStringLiteral("SER52816_TEST_MODE=1")});
        }
        case Link::Tcp:
            if (c.StartedBy == Form::Configurator)
                return prefix_->Run(QStringLiteral(WINDOWS_TCP_UPDATER),
                                    {QString::fromLatin1(kLoopback), port, QStringLiteral("FW"),
                                     QStringLiteral("FR"), QStringLiteral("PW"),
                                     QStringLiteral("PR"), firmware, bank});
            return prefix_->Run(QStringLiteral(WINDOWS_TCP_UPDATER),
                                QStringList{QStringLiteral("--address"),
                                            QString::fromLatin1(kLoopback),
                                            QStringLiteral("--port"), port,
                                            QStringLiteral("--firmware"), firmware} +
                                    c.Extra);
        case Link::Udp: { // without arguments, in the folder of its job file
            const QByteArray job =
                QuillonTest::jobText(QString::fromLatin1(kLoopback), device.Net->Port(),
                                     device.Net->ApplicationPort(), firmware, bank);
            WriteFile("Ethernet_Update.xml", {job.begin(), job.end()});
            return prefix_->Run(QStringLiteral(WINDOWS_ETHERNET_UPDATER), {}, {}, 120000,
                                dir.path());
        }
        }
        return {};
    }

    static std::unique_ptr<WinePrefix> prefix_;
    static std::string why_;
    QTemporaryDir dir;
};

std::unique_ptr<WinePrefix> WineUpdater::prefix_;
std::string WineUpdater::why_;

class WineUpdaterRuns : public WineUpdater, public ::testing::WithParamInterface<RunCase> {};

TEST_P(WineUpdaterRuns, EndWithTheResultOfTheirCause) {
    const RunCase& c = GetParam();
    const auto device = Connect(c.Over);
    // The new hardware's files carry its names.
    const bool newHardware = c.Over == Link::Udp;
    const auto firmware = randomBytes(c.FirmwareSize, 1);
    const auto bank = randomBytes(newHardware ? 300 : 26, 2);
    const QString firmwarePath =
        WriteFile(newHardware ? "sim52816K.sim" : "sim52816.sim", firmware);
    const QString bankPath = WriteFile(newHardware ? "bank_k.bin" : "bank.bin", bank);
    if (c.Arrange)
        c.Arrange(*device);

    const WineRun run = Start(c, *device, firmwarePath, bankPath);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
    const std::string expected = withPort(c.Result, device->PortText());
    if (expected.ends_with('\n'))
        EXPECT_EQ(run.Out, expected) << run.Err;
    else
        EXPECT_EQ(run.Out.rfind(expected, 0), 0u) << run.Out << run.Err;

    if (c.Holds == Stored::Everything) {
        EXPECT_EQ(device->Memory(device->FirmwareStart(), firmware.size()), firmware);
        EXPECT_EQ(device->Memory(device->ConfigurationStart(), bank.size()), bank);
    } else if (c.Holds == Stored::Nothing) {
        EXPECT_EQ(device->WriteFrames(), 0u) << "nothing may be written";
        if (!firmware.empty())
            EXPECT_NE(device->Memory(device->FirmwareStart(), firmware.size()), firmware);
    }
}

void silence(Device& d) {
    if (d.Serial)
        d.Serial->InjectFault({BootSim::Fault::Silence, 0, 1000});
    else
        d.Net->SetSilent(true);
}

const RunCase kRuns[] = {
    {"writesAndVerifiesFirmwareAndConfiguration",
     Link::Serial,
     Form::Options,
     {},
     5000,
     true,
     {},
     0,
     "result=ok firmware=ok config=ok verify=ok port={port}\n",
     Stored::Everything},
    // Each failure the production line must tell apart, made by its real cause.
    {"silentDevice",
     Link::Serial,
     Form::Options,
     silence,
     1000,
     false,
     {},
     6,
     "result=error stage=init code=6 port={port} reason=",
     Stored::Nothing},
    {"protectedDevice",
     Link::Serial,
     Form::Options,
     [](Device& d) { d.Serial->SetProtectionWord(0x12345678); },
     1000,
     false,
     {},
     7,
     "result=error stage=init code=7 port={port} reason=",
     Stored::Nothing},
    {"emptyFile",
     Link::Serial,
     Form::Options,
     {},
     0,
     false,
     {},
     8,
     "result=error stage=firmware code=8 port={port} reason=",
     Stored::Nothing},
    {"oversizeFile",
     Link::Serial,
     Form::Options,
     {},
     kSerialFirmwareSize + 1,
     false,
     {},
     8,
     "result=error stage=firmware code=8 port={port} reason=",
     Stored::Nothing},
    {"deviceRefusesEveryWrite",
     Link::Serial,
     Form::Options,
     [](Device& d) {
         d.Serial->InjectFault({BootSim::Fault::GarbledAck, 0, 1000});
     },
     1000,
     false,
     {QStringLiteral("--retries"), QStringLiteral("3")},
     9,
     "result=error stage=firmware code=9 port={port} reason=",
     Stored::Unchecked},
    {"deviceVanishesMidWrite",
     Link::Serial,
     Form::Options,
     [](Device& d) {
         d.Serial->InjectFault({BootSim::Fault::Vanish, 3, 1});
     },
     5000,
     false,
     {},
     9,
     "result=error stage=firmware code=9 port={port} reason=",
     Stored::Unchecked},
    // The first read is the protection word; the corruption hits the read-back, whose first
    // differing address is the sixth byte of the firmware's first block.
    {"readBackDiffers",
     Link::Serial,
     Form::Options,
     [](Device& d) {
         d.Serial->InjectFault({BootSim::Fault::CorruptReadBack, 1, 1});
     },
     1000,
     false,
     {},
     10,
     "result=error stage=firmware code=10 port={port} differs_at=0x004005 reason=",
     Stored::Unchecked},
    {"writesAndVerifiesInTheConfiguratorsForm",
     Link::Tcp,
     Form::Configurator,
     {},
     5000,
     true,
     {},
     0,
     "result=ok firmware=ok config=ok verify=ok port={port}\n",
     Stored::Everything},
    // Nothing listens on the device's port any more: the connection is refused.
    {"refusedConnection",
     Link::Tcp,
     Form::Options,
     [](Device& d) { d.Net->Stop(); },
     1000,
     false,
     {},
     6,
     "result=error stage=init code=6 port={port} reason=",
     Stored::Nothing},
    {"protectedDevice",
     Link::Tcp,
     Form::Options,
     [](Device& d) { d.Net->SetProtectionWord(0x12345678); },
     1000,
     false,
     {},
     7,
     "result=error stage=init code=7 port={port} reason=",
     Stored::Nothing},
    {"readBackDiffers",
     Link::Tcp,
     Form::Configurator,
     [](Device& d) {
         d.Net->InjectFault({BootSim::Fault::CorruptReadBack, 1, 1});
     },
     1000,
     true,
     {},
     10,
     "result=error stage=firmware code=10 port={port} differs_at=0x004005 reason=",
     Stored::Unchecked},
    {"runsTheJobOfItsWorkingFolder",
     Link::Udp,
     Form::Configurator,
     {},
     3000,
     true,
     {},
     0,
     "result=ok firmware=ok config=ok verify=ok port={port}\n",
     Stored::Everything},
    {"silentDevice",
     Link::Udp,
     Form::Configurator,
     silence,
     3000,
     true,
     {},
     6,
     "result=error stage=firmware code=6 port={port} reason=no answer from the device\n",
     Stored::Nothing},
    {"protectedDevice",
     Link::Udp,
     Form::Configurator,
     [](Device& d) { d.Net->SetProtectionWord(0x12345678); },
     3000,
     true,
     {},
     7,
     "result=error stage=firmware code=7 port={port} reason=",
     Stored::Nothing},
    {"readBackDiffers",
     Link::Udp,
     Form::Configurator,
     [](Device& d) {
         d.Net->InjectFault({BootSim::Fault::CorruptReadBack, 1, 1});
     },
     3000,
     true,
     {},
     10,
     "result=error stage=firmware code=10 port={port} differs_at=0x008005 reason=",
     Stored::Unchecked},
};

INSTANTIATE_TEST_SUITE_P(Wine, WineUpdaterRuns, ::testing::ValuesIn(kRuns), [](const auto& info) {
    return std::string(linkName(info.param.Over)) + "_" + info.param.Name;
});

// The serial port's own tests, built with MinGW, on the linked COM port.
TEST_F(WineUpdater, Win32PortPassesItsOwnTests) {
    if (!QFile::exists(QStringLiteral(WIN_COMM_TESTS)))
        GTEST_SKIP() << "win_comm_tests.exe was not built (no GoogleTest sources for MinGW)";
    const auto device = Connect(Link::Serial);
    device->Serial->SetPacing(115200); // replies come after the waits have begun
    const WineRun run = prefix_->Run(QStringLiteral(WIN_COMM_TESTS), {},
                                     {QStringLiteral("SER52816_TEST_PORT=COM%1").arg(kComPort)});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("[  PASSED  ] 6 tests."), std::string::npos) << run.Out;
}

// A port registered as Windows registers ports (Wine fills SERIALCOMM and the DOS device table
// from its own port list) is listed, free.
TEST_F(WineUpdater, SerialFlasherListsTheComPortsWindowsKnowsAndTellsItsVersion) {
    const WineRun version =
        prefix_->Run(QStringLiteral(WINDOWS_FLASHER), {QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "Ser_52816_Update 1.200\n");

    const auto device = Connect(Link::Serial);
    ASSERT_TRUE(prefix_->RegisterComPort(9, QString::fromStdString(device->Serial->SlavePath())));
    const WineRun list =
        prefix_->Run(QStringLiteral(WINDOWS_FLASHER), {QStringLiteral("--list-ports")});
    EXPECT_EQ(list.ExitCode, 0) << list.Err;
    EXPECT_NE(list.Out.find("\\\\.\\COM9\tCOM9\t-\t-\t-\tok\n"), std::string::npos) << list.Out;
    // Every line: \\.\COMn, COMn, three unknown USB facts, and the access.
    for (const QString& line :
         QString::fromStdString(list.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 6) << line.toStdString();
        EXPECT_EQ(fields[0], QStringLiteral("\\\\.\\") + fields[1]);
        EXPECT_TRUE(fields[1].startsWith(QStringLiteral("COM")));
        EXPECT_TRUE(fields[5] == QStringLiteral("ok") || fields[5] == QStringLiteral("busy"));
    }
}

} // namespace
