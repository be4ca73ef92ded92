// The Windows network updaters TCP_52816_Update.exe and Ethernet_Update.exe (MinGW, Winsock) under
// Wine against the simulated converter on loopback: for each, one run that writes and verifies and
// one that ends with the code of its cause. Without MinGW or Wine the tests are skipped with the
// reason; with CI=true that is a failure.
#include "NetBootSimulator.h"
#include "WinePrefix.h"
#include "updater/ethernet/JobText.h"

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>

using QuillonTest::WinePrefix;
using QuillonTest::WineRun;

namespace {

// This file's own loopback address.
constexpr const char* kLoopback = "127.0.0.5";

// Only the exact value "true" counts; an unset variable or "1" leaves the tests skippable.
bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on each run and a
// failure can be repeated. Different seeds keep firmware and bank distinct, so writing one in
// place of the other shows up.
std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

// Both programs share one prefix: wineboot takes seconds.
class WineNetUpdater : public ::testing::Test {
protected:
    // Runs once, before the first test. The checks go from cheap to costly, and the first that
    // fails leaves its reason in why_ instead of failing here; SetUp() then decides between skip
    // and failure for each test.
    static void SetUpTestSuite() {
        if (!QFile::exists(QStringLiteral(WINDOWS_TCP_UPDATER)) ||
            !QFile::exists(QStringLiteral(WINDOWS_ETHERNET_UPDATER)))
            why_ = "the Windows network updaters were not built (no x86_64-w64-mingw32-g++-posix "
                   "found)";
        else if (QStringLiteral(WINE_COMMAND).isEmpty())
            why_ = "wine was not found";
        else {
            prefix_ = std::make_unique<WinePrefix>(QStringLiteral(WINE_COMMAND),
                                                   QStringLiteral(WINESERVER_COMMAND));
            if (!prefix_->Ready())
                why_ = "Wine did not start: " + prefix_->Error();
        }
    }
    // Releases the prefix at the end of the suite rather than during static destruction.
    static void TearDownTestSuite() { prefix_.reset(); }

    // FAIL and GTEST_SKIP both return from here and keep the test body from running, so the bodies
    // can use prefix_ without checking it.
    void SetUp() override {
        if (!why_.empty()) {
            if (inCi())
                FAIL() << why_;
            GTEST_SKIP() << "Windows network updater tests skipped: " << why_;
        }
    }

    // Returns the path in Windows form, for use by a program under Wine. The QFile closes on
    // return, so the bytes are on disk before the program starts. Writing the same name again
    // replaces the old content, which the two rounds of the Ethernet test rely on.
    QString WriteFile(const char* name, const std::vector<std::uint8_t>& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return WinePrefix::WindowsPath(path);
    }

    // Static because the suite-level setup that fills them is static; the folder below is new for
    // each test.
    static std::unique_ptr<WinePrefix> prefix_;
    static std::string why_;
    QTemporaryDir dir;
};

std::unique_ptr<WinePrefix> WineNetUpdater::prefix_;
std::string WineNetUpdater::why_;

} // namespace

TEST_F(WineNetUpdater, TcpWritesAndVerifiesInTheConfiguratorsForm) {
    BootSim::NetBootSimulator sim;
    // Must come before sim.Port() is used, since the arguments and the expected output both carry
    // that port.
    sim.Start(BootSim::Link::Tcp, kLoopback);
    const auto firmware = randomBytes(5000, 1);
    const auto bank = randomBytes(26, 2);
    // The positional form: address, port, four operation words, then the firmware and bank files.
    // The next test uses named options instead.
    const WineRun run = prefix_->Run(
        QStringLiteral(WINDOWS_TCP_UPDATER),
        {QString::fromLatin1(kLoopback), QString::number(sim.Port()), QStringLiteral("FW"),
         QStringLiteral("FR"), QStringLiteral("PW"), QStringLiteral("PR"),
         WriteFile("sim52816.sim", firmware), WriteFile("bank.bin", bank)});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // Compared whole, so extra output on stdout also fails the test.
    EXPECT_EQ(run.Out, "result=ok firmware=ok config=ok verify=ok port=" + std::string(kLoopback) +
                           ":" + std::to_string(sim.Port()) + "\n")
        << run.Err;
    // 5000 bytes from 0x004000 end at 0x005387, well below the bank at 0x024000.
    EXPECT_EQ(sim.Memory(0x004000, std::uint32_t(firmware.size())), firmware);
    EXPECT_EQ(sim.Memory(0x024000, std::uint32_t(bank.size())), bank);
}

TEST_F(WineNetUpdater, TcpEndsWithNoAnswerOnARefusedConnection) {
    // A port on the loopback address where nothing listens.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind() picks a free one; getsockname() then reads it back. The
    // socket never listens and is closed before the run, so a connection to that port is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, kLoopback, &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    const WineRun run = prefix_->Run(QStringLiteral(WINDOWS_TCP_UPDATER),
                                     {QStringLiteral("--address"), QString::fromLatin1(kLoopback),
                                      QStringLiteral("--port"), QString::number(ntohs(a.sin_port)),
                                      QStringLiteral("--firmware"),
                                      WriteFile("sim52816.sim", randomBytes(1000, 3))});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 6) << run.Out << run.Err;
    // rfind() with position 0 tests for a prefix: the text after "reason=" may vary.
    EXPECT_EQ(run.Out.rfind("result=error stage=init code=6 port=" + std::string(kLoopback) + ":" +
                                std::to_string(ntohs(a.sin_port)) + " reason=",
                            0),
              0u)
        << run.Out;
}

// Ethernet_Update.exe started without arguments in the folder of its job file, as the configurator
// starts it; a device that never answers ends it with code 6.
TEST_F(WineNetUpdater, EthernetRunsTheJobOfItsWorkingFolderOrEndsWithNoAnswer) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent device" : "answering device");
        // A new simulator for each round, so the silent round cannot find firmware left by the
        // answering one. With this hardware the images are expected at 0x8000 and 0x68000, not at
        // the TCP test's addresses.
        BootSim::NetBootSimulator sim(BootSim::kNewHardware);
        sim.Start(BootSim::Link::Udp, kLoopback);
        sim.SetSilent(silent);
        const auto firmware = randomBytes(3000, 4);
        const auto bank = randomBytes(300, 5);
        const QByteArray job = QuillonTest::jobText(
            QString::fromLatin1(kLoopback), sim.Port(), sim.ApplicationPort(),
            WriteFile("sim52816K.sim", firmware), WriteFile("bank_k.bin", bank));
        // The run below passes no arguments, so this file in the working folder is the program's
        // source for address, ports and image paths.
        WriteFile("Ethernet_Update.xml", {job.begin(), job.end()});
        const WineRun run =
            prefix_->Run(QStringLiteral(WINDOWS_ETHERNET_UPDATER), {}, {}, 120000, dir.path());
        ASSERT_TRUE(run.Finished);
        const std::string port =
            " port=" + std::string(kLoopback) + ":" + std::to_string(sim.Port());
        if (silent) {
            EXPECT_EQ(run.ExitCode, 6) << run.Err;
            // The silence is reported in the firmware stage, unlike the refused TCP connection,
            // which ends in init.
            EXPECT_EQ(run.Out, "result=error stage=firmware code=6" + port +
                                   " reason=no answer from the device\n");
            EXPECT_NE(sim.Memory(0x8000, std::uint32_t(firmware.size())), firmware);
            // The expectations below describe a successful update.
            continue;
        }
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "result=ok firmware=ok config=ok verify=ok" + port + "\n") << run.Err;
        EXPECT_EQ(sim.Memory(0x8000, std::uint32_t(firmware.size())), firmware);
        EXPECT_EQ(sim.Memory(0x68000, std::uint32_t(bank.size())), bank);
    }
}
