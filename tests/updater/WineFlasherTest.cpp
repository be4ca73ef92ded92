// The Windows flasher (Ser_52816_Update.exe, built with MinGW) under Wine: its COM port is a link
// in the prefix's dosdevices to the simulated boot loader's pseudo-terminal, so every byte goes
// through the Win32 serial backend. Without MinGW or Wine the tests are skipped with the reason;
// with CI=true that is a failure.
#include "BootSimulator.h"
#include "WinePrefix.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using QuillonTest::WinePrefix;
using QuillonTest::WineRun;

namespace {

constexpr int kComPort = 5;
constexpr std::uint32_t kFirmwareStart = 0x004000;
constexpr std::uint32_t kFirmwareSize = 131072;
constexpr std::uint32_t kConfigurationStart = 0x024000;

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

// One simulator, one folder of files, and the flasher run against them through COM5.
class WineFlasher : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QFile::exists(QStringLiteral(WINDOWS_FLASHER)) ||
            !QFile::exists(QStringLiteral(WINDOWS_TEST_FLASHER)))
            why_ = "the Windows flasher was not built (no x86_64-w64-mingw32-g++-posix found)";
        else if (QStringLiteral(WINE_COMMAND).isEmpty())
            why_ = "wine was not found";
        else {
            prefix_ = std::make_unique<WinePrefix>(QStringLiteral(WINE_COMMAND),
                                                   QStringLiteral(WINESERVER_COMMAND));
            if (!prefix_->Ready())
                why_ = "Wine did not start: " + prefix_->Error();
        }
    }
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override {
        if (!why_.empty()) {
            if (inCi())
                FAIL() << why_;
            GTEST_SKIP() << "Windows flasher tests skipped: " << why_;
        }
        sim.Start();
        ASSERT_TRUE(prefix_->LinkComPort(kComPort, QString::fromStdString(sim.SlavePath())));
    }

    QString WriteFile(const char* name, const std::vector<std::uint8_t>& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return WinePrefix::WindowsPath(path);
    }

    // The flasher's test program in batch mode, with short pauses.
    WineRun Flash(const QStringList& options) {
        return prefix_->Run(
            QStringLiteral(WINDOWS_TEST_FLASHER),
            QStringList{QStringLiteral("--port"), QStringLiteral("COM%1").arg(kComPort)} + options +
                QStringList{QStringLiteral("--batch")},
            {QStringLiteral("SER52816_TEST_MODE=1")});
    }

    std::size_t WriteFrames() const {
        std::size_t n = 0;
        for (const std::string& frame : sim.Frames())
            n += frame.size() > 10 && frame.compare(8, 2, "02") == 0;
        return n;
    }

    static std::unique_ptr<WinePrefix> prefix_;
    static std::string why_;
    BootSim::BootSimulator sim;
    QTemporaryDir dir;
};

std::unique_ptr<WinePrefix> WineFlasher::prefix_;
std::string WineFlasher::why_;

TEST_F(WineFlasher, WritesAndVerifiesFirmwareAndConfiguration) {
    const auto firmware = randomBytes(5000, 1);
    const auto bank = randomBytes(26, 2);
    const WineRun run = Flash({QStringLiteral("--firmware"), WriteFile("sim52816.sim", firmware),
                               QStringLiteral("--config"), WriteFile("bank.bin", bank),
                               QStringLiteral("--verify")});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "result=ok firmware=ok config=ok verify=ok port=COM5\n") << run.Err;
    EXPECT_EQ(sim.Memory(kFirmwareStart, std::uint32_t(firmware.size())), firmware);
    EXPECT_EQ(sim.Memory(kConfigurationStart, std::uint32_t(bank.size())), bank);
}

// Each failure the production line must tell apart, made by its real cause.
struct FailureCase {
    const char* Name;
    std::function<void(BootSim::BootSimulator&)> Arrange;
    std::size_t FirmwareSize;
    QStringList Extra;
    int ExitCode;
    const char* Stage;
};

class WineFlasherFailures : public WineFlasher,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WineFlasherFailures, ExitWithTheCodeOfTheirCause) {
    const FailureCase& c = GetParam();
    c.Arrange(sim);
    const WineRun run = Flash(QStringList{QStringLiteral("--firmware"),
                                          WriteFile("sim52816.sim", randomBytes(c.FirmwareSize, 3)),
                                          QStringLiteral("--verify")} +
                              c.Extra);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
    // A read-back that differs names its first differing address (the block after the
    // protection read, its sixth byte).
    const std::string expected = std::string("result=error stage=") + c.Stage +
                                 " code=" + std::to_string(c.ExitCode) + " port=COM5" +
                                 (c.ExitCode == 10 ? " differs_at=0x004005" : "") + " reason=";
    EXPECT_EQ(run.Out.rfind(expected, 0), 0u) << run.Out;
    if (c.ExitCode <= 8)
        EXPECT_EQ(WriteFrames(), 0u) << "nothing may be written";
}

const FailureCase kFailures[] = {
    {"silentDevice",
     [](BootSim::BootSimulator& s) {
         s.InjectFault({BootSim::Fault::Silence, 0, 1000});
     },
     1000,
     {},
     6,
     "init"},
    {"protectedDevice",
     [](BootSim::BootSimulator& s) { s.SetProtectionWord(0x12345678); },
     1000,
     {},
     7,
     "init"},
    {"emptyFile", [](BootSim::BootSimulator&) {}, 0, {}, 8, "firmware"},
    {"oversizeFile", [](BootSim::BootSimulator&) {}, kFirmwareSize + 1, {}, 8, "firmware"},
    {"deviceRefusesEveryWrite",
     [](BootSim::BootSimulator& s) {
         s.InjectFault({BootSim::Fault::GarbledAck, 0, 1000});
     },
     1000,
     {QStringLiteral("--retries"), QStringLiteral("3")},
     9,
     "firmware"},
    {"deviceVanishesMidWrite",
     [](BootSim::BootSimulator& s) {
         s.InjectFault({BootSim::Fault::Vanish, 3, 1});
     },
     5000,
     {},
     9,
     "firmware"},
    {"readBackDiffers",
     // The first read is the protection word; the corruption hits the read-back.
     [](BootSim::BootSimulator& s) {
         s.InjectFault({BootSim::Fault::CorruptReadBack, 1, 1});
     },
     1000,
     {},
     10,
     "firmware"},
};

INSTANTIATE_TEST_SUITE_P(Wine, WineFlasherFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.Name); });

// The port's own tests, built with MinGW, on the same linked COM port.
TEST_F(WineFlasher, Win32PortPassesItsOwnTests) {
    if (!QFile::exists(QStringLiteral(WIN_COMM_TESTS)))
        GTEST_SKIP() << "win_comm_tests.exe was not built (no GoogleTest sources for MinGW)";
    sim.SetPacing(115200); // replies come after the waits have begun
    const WineRun run = prefix_->Run(QStringLiteral(WIN_COMM_TESTS), {},
                                     {QStringLiteral("SER52816_TEST_PORT=COM%1").arg(kComPort)});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("[  PASSED  ] 6 tests."), std::string::npos) << run.Out;
}

// A port registered as Windows registers ports (Wine fills SERIALCOMM and the DOS device table
// from its own port list) is listed, free.
TEST_F(WineFlasher, ListsTheComPortsWindowsKnowsAndTellsItsVersion) {
    const WineRun version =
        prefix_->Run(QStringLiteral(WINDOWS_FLASHER), {QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "Ser_52816_Update 1.200\n");

    ASSERT_TRUE(prefix_->RegisterComPort(9, QString::fromStdString(sim.SlavePath())));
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
