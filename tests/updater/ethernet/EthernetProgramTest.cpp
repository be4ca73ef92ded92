// The program Ethernet_Update in batch mode against the simulated converter of the new hardware
// over UDP: one table of runs, each exit code from its real cause, the device's memory after it.
#include "../ResultLine.h"
#include "Crc32.h"
#include "NetBootSimulator.h"
#include "updater/ethernet/JobText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace std::chrono_literals;
using BootSim::Fault;
using BootSim::Link;
using QuillonTest::jobText;

namespace {

// This file's own loopback address: the suite runs in parallel.
constexpr const char* kLoopback = "127.0.0.4";

// The same seed yields the same bytes on every run and platform, because the standard fixes the
// sequence of mt19937. Each byte is the low part of one random number. Different seeds keep
// firmware, bank and replacement files from looking alike.
QByteArray randomBytes(int size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (auto& b : bytes)
        b = char(random());
    return bytes;
}

// Converts the signed or unsigned char of Qt to the byte type of the simulator; a negative char
// such as -1 becomes 255.
std::vector<std::uint8_t> bytesOf(const QByteArray& data) {
    return {data.begin(), data.end()};
}

struct RunResult {
    // Stays -1 when the program did not start or did not finish in time, so such a run matches
    // none of the expected exit codes.
    int code = -1;
    QString out;
    QString err;
};

class EthernetProgramTest : public ::testing::Test {
public:
    // The members are initialised before this body runs, so the folder and both images already
    // exist when restart uses them.
    EthernetProgramTest() { restart(); }

    // A fresh device, fresh files and the job file for them.
    void restart() {
        // The old device is destroyed before the new one is built. With the assignment alone, both
        // would exist for a moment, the old one still started on the same loopback address.
        simulator.reset();
        simulator = std::make_unique<BootSim::NetBootSimulator>(BootSim::kNewHardware);
        simulator->Start(Link::Udp, kLoopback);
        // Both files are written anew each time because some cases delete or replace them.
        write(QStringLiteral("MASTER/sim52816K.sim"), firmware);
        write(QStringLiteral("PROJECTS/Plant & 1/bin/bank_k.bin"), bank);
        // Comes after Start because the job has to name the ports of this very device.
        writeJob(jobText(QString::fromLatin1(kLoopback), simulator->Port(),
                         simulator->ApplicationPort(), path(QStringLiteral("MASTER/sim52816K.sim")),
                         path(QStringLiteral("PROJECTS/Plant & 1/bin/bank_k.bin"))));
    }

    QString path(const QString& relative) const { return dir.filePath(relative); }
    void write(const QString& relative, const QByteArray& bytes) const {
        // Creates the parent folders first; QFile does not create them when it opens a file for
        // writing.
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        // A failed assertion leaves only this method, not the test that called it. The test is
        // marked as failed but carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void writeJob(const QByteArray& text) const {
        write(QStringLiteral("Ethernet_Update.xml"), text);
    }

    // Runs the program in the folder of the job file, as the configurator starts it.
    RunResult run(const QStringList& args = {QStringLiteral("--batch")}) const {
        QProcess process;
        // The program looks for its job under a relative name, so the working folder decides which
        // job it runs.
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(ETHERNET_UPDATER), args);
        RunResult r;
        // On a timeout the result keeps its code of -1 and empty texts. The QProcess destructor
        // then kills a program that is still running.
        if (!process.waitForFinished(60000))
            return r;
        r.code = process.exitCode();
        // The two channels are kept apart because tests compare standard output as a whole with
        // the result line, while messages go to standard error.
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    // Looks at exactly as many bytes as the file has; what the device holds behind them is not
    // compared.
    bool holds(std::uint32_t address, const QByteArray& bytes) const {
        return simulator->Memory(address, std::uint32_t(bytes.size())) == bytesOf(bytes);
    }

    QTemporaryDir dir;
    std::unique_ptr<BootSim::NetBootSimulator> simulator;
    // Neither size is a multiple of the 128-byte block: 20000 bytes are 156 blocks and 32 bytes,
    // 3000 are 23 blocks and 56 bytes. Every full run thus covers a last block that is only partly
    // filled.
    QByteArray firmware = randomBytes(20000, 1);
    QByteArray bank = randomBytes(3000, 2);
};

TEST_F(EthernetProgramTest, WritesReadsBackAndLeavesTheCheckWordFromTheWorkingFoldersJob) {
    const RunResult r = run();
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Compared with its line end, so nothing else may appear on standard output in batch mode.
    EXPECT_EQ(r.out, QStringLiteral("result=ok firmware=ok config=ok verify=ok port=%1:%2\n")
                         .arg(QLatin1String(kLoopback))
                         .arg(simulator->Port()));
    EXPECT_TRUE(holds(0x8000, firmware));
    EXPECT_TRUE(holds(0x68000, bank));
    // Worked out here from the bytes of the file and not taken from the device, so the check word
    // is tested against an independent value.
    const std::uint32_t crc = SerUpdate::crc32(bytesOf(firmware));
    // Eight bytes, highest byte first: the CRC, then the length. 20000 is 0x4E20, so the last four
    // bytes are 00 00 4E 20.
    const std::vector<std::uint8_t> checkWord = {std::uint8_t(crc >> 24),
                                                 std::uint8_t(crc >> 16),
                                                 std::uint8_t(crc >> 8),
                                                 std::uint8_t(crc),
                                                 0,
                                                 0,
                                                 std::uint8_t(20000 >> 8),
                                                 std::uint8_t(20000 & 0xFF)};
    EXPECT_EQ(simulator->Memory(0x78100, 8), checkWord);
    // The last frame of the whole run is examined, which shows that the jump comes after the check
    // word and both files.
    EXPECT_TRUE(simulator->Frames().back().starts_with(std::string("00") + "000000" + "0A"))
        << "ends in the application";
}

// Every row: what goes wrong, the exit code and the result line, and whether the firmware landed.
TEST_F(EthernetProgramTest, EachOutcomeFromItsRealCause) {
    // One byte more than the 0x60000 bytes of the firmware area, the smallest file that must be
    // refused.
    const QByteArray oversize = randomBytes(0x60000 + 1, 3);
    const QString jobPath = path(QStringLiteral("Ethernet_Update.xml"));
    // arrange changes the device or the files just before the run. The result text leaves out the
    // port, which differs from run to run and is added when the row is checked.
    const struct {
        const char* name;
        std::function<void(EthernetProgramTest&)> arrange;
        int code;
        const char* result;
        bool firmwareWritten;
    } cases[] = {
        {"3 % of datagrams lost", [](auto& t) { t.simulator->SetLoss(0.03, 7); }, 0,
         "result=ok firmware=ok config=ok verify=ok", true},
        {"a stale reply before every third", [](auto& t) { t.simulator->SetStaleEvery(3); }, 0,
         "result=ok firmware=ok config=ok verify=ok", true},
        {"protected", [](auto& t) { t.simulator->SetProtectionWord(0x1234); }, 7,
         "result=error stage=firmware code=7 reason=device protected", false},
        {"silent", [](auto& t) { t.simulator->SetSilent(true); }, 6,
         "result=error stage=firmware code=6 reason=no answer from the device", false},
        {"every write refused",
         [](auto& t) {
             t.simulator->InjectFault({Fault::GarbledAck, 0, 1000000});
         },
         9, "result=error stage=firmware code=9 reason=transfer failed", false},
        {"read-back differs",
         [](auto& t) {
             // The reported address is 0x105, or 261, bytes into the firmware: two whole blocks of
             // 128 and 5 bytes, so it lies in the third block. The image itself was written
             // correctly, which is why this row expects it in the device despite the error.
             t.simulator->InjectFault({Fault::CorruptReadBack, 3, 1});
         },
         10, "result=error stage=firmware code=10 differs_at=0x008105 reason=verification failed",
         true},
        {"an address no device can have",
         [&](auto& t) {
             // This job does not point at the simulator at all, so the expected result line names
             // the address and port given here.
             t.writeJob(jobText(QStringLiteral("0.0.0.1"), 2007, 10000,
                                t.path(QStringLiteral("MASTER/sim52816K.sim")),
                                t.path(QStringLiteral("PROJECTS/Plant & 1/bin/bank_k.bin"))));
         },
         3, "result=error stage=firmware code=3 reason=address not usable", false},
        {"firmware larger than its area",
         [&](auto& t) { t.write(QStringLiteral("MASTER/sim52816K.sim"), oversize); }, 8,
         "result=error stage=firmware code=8 reason=file or job file unusable", false},
        {"bank file missing",
         [](auto& t) {
             // The firmware file is fine, yet the row expects no firmware in the device: a missing
             // bank file is noticed before the first write, not when its turn comes.
             QFile::remove(t.path(QStringLiteral("PROJECTS/Plant & 1/bin/bank_k.bin")));
         },
         8, "result=error stage=config code=8 reason=file or job file unusable", false},
        {"malformed job file",
         [&](auto&) {
             QFile job(jobPath);
             ASSERT_TRUE(job.open(QIODevice::Append));
             // A second root element behind the complete job makes the file malformed XML,
             // although the job in front of it is still intact.
             job.write("<Ethernet_Update/>");
         },
         8, "result=error stage=init code=8 reason=file or job file unusable", false},
        {"job file with a port out of range",
         [&](auto& t) {
             QFile job(jobPath);
             ASSERT_TRUE(job.open(QIODevice::ReadOnly));
             QByteArray text = job.readAll();
             job.close();
             // Puts a 7 in front of the port's digits: 2007 would become 72007, beyond 65535, and
             // so does any port of four or five digits. The closing tag does not match because of
             // its slash.
             t.writeJob(text.replace("<Boot_Port>", "<Boot_Port>7"));
         },
         8, "result=error stage=init code=8 reason=file or job file unusable", false},
        {"no job file in the working folder", [&](auto&) { QFile::remove(jobPath); }, 8,
         "result=error stage=init code=8 reason=file or job file unusable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before arrange: it gives each row a clean device and fresh files, and would
        // otherwise undo what the row has just set up.
        restart();
        c.arrange(*this);
        const RunResult r = run();
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        // A run that never read its job knows no address to name.
        const std::string port = std::string(c.name) == "an address no device can have"
                                     ? "0.0.0.1:2007"
                                     : kLoopback + (":" + std::to_string(simulator->Port()));
        // An error at stage=init carries no port and is compared as it stands; all other lines get
        // the port inserted first. Trimming removes the line end.
        EXPECT_EQ(r.out.trimmed().toStdString(),
                  std::string_view(c.result).find("stage=init") != std::string_view::npos
                      ? std::string(c.result)
                      : UpdaterTest::withPort(c.result, port));
        // Compares in both directions: the firmware must be there where the row says so and must
        // be absent where it does not.
        EXPECT_EQ(holds(0x8000, firmware), c.firmwareWritten);
        // Applies to the failed rows only; with exit code 0 the expression is false whatever the
        // device holds.
        EXPECT_FALSE(holds(0x68000, bank) && c.code != 0) << "nothing after the failed operation";
        // Makes sure that datagrams really were lost. Without this the row could pass on an
        // undisturbed link and prove nothing about retries.
        if (std::string(c.name).starts_with("3 %"))
            EXPECT_GT(simulator->LostDatagrams(), 0);
        // Unusable files and addresses are found before any traffic, so the device must not have
        // seen a single frame.
        if (c.code == 8 || c.code == 3)
            EXPECT_TRUE(simulator->Frames().empty()) << "nothing is sent";
        if (c.code != 0)
            EXPECT_FALSE(r.err.isEmpty()) << "a message says why";
    }
}

// Started where no job file lies, it says where the configurator writes one: the data folder as
// an installed configurator finds it.
TEST_F(EthernetProgramTest, AMissingJobFileNamesTheDataFolder) {
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Ethernet_Update.xml"))));
    // Two rounds, because the data folder follows XDG_DATA_HOME if that is set and falls back to
    // .local/share below HOME if not.
    for (const bool dataHome : {false, true}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME points into the temporary folder, so the expected path does not depend on the
        // account that runs the tests.
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        if (dataHome)
            env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        else
            env.remove(QStringLiteral("XDG_DATA_HOME"));
        // Built from the environment of the test itself, which may already contain XDG_DATA_HOME;
        // the round without it therefore removes the variable explicitly.
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(ETHERNET_UPDATER), {QStringLiteral("--batch")});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 8);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        const QString folder = dataHome ? path(QStringLiteral("data/quillon"))
                                        : path(QStringLiteral("home/.local/share/quillon"));
        // The whole of standard error is compared, so the message must be the only output there
        // and its wording is fixed.
        EXPECT_EQ(err, QStringLiteral("Ethernet_Update: the job file Ethernet_Update.xml is "
                                      "unusable: missing or unreadable; the configurator writes "
                                      "it into its data folder (%1 for an installed copy, the "
                                      "program folder for a portable one) and starts "
                                      "Ethernet_Update there, or name one with --job FILE\n")
                           .arg(folder));
    }
    EXPECT_TRUE(simulator->Frames().empty());
}

TEST_F(EthernetProgramTest, AnswersWithoutADevice) {
    // A valid job file and a running device are present in this test. That nothing is sent is
    // therefore due to the options and not to a missing job.
    const RunResult help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: Ethernet_Update")));
    const RunResult version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.out, QStringLiteral("Ethernet_Update 1.000\n"));
    const RunResult bad = run({QStringLiteral("192.168.0.88")});
    // Bad usage has a code of its own, distinct from the 8 of an unusable job file.
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("unexpected argument 192.168.0.88")));
    EXPECT_TRUE(simulator->Frames().empty());
}

} // namespace

// The firmware file is replaced as soon as the device is first asked anything: the device, the
// check word, the log and the result still describe the bytes read at the start, and no
// read-back file is made beside the firmware.
TEST_F(EthernetProgramTest, AFileReplacedDuringTheRunIsNotReadAgain) {
    const std::string fw = path(QStringLiteral("MASTER/sim52816K.sim")).toStdString();
    // Differs from the first image in length as well as content, so a second reading of the file
    // would show in the CRC and in the length of the check word.
    const QByteArray replacement = randomBytes(9000, 7);
    // Shared between the test and the hook, which keeps its own pointer to it and so does not
    // depend on this local variable.
    const auto replaced = std::make_shared<std::atomic<bool>>(false);
    // The fixture's device is already started; a new one is built so that the hook is in place
    // before the first frame can arrive.
    simulator.reset();
    simulator = std::make_unique<BootSim::NetBootSimulator>(BootSim::kNewHardware);
    simulator->SetFrameHook([fw, replacement, replaced](const std::string&) {
        // exchange returns the previous value, so only the first frame finds false and replaces
        // the file, however many follow.
        if (!replaced->exchange(true))
            std::ofstream(fw, std::ios::binary | std::ios::trunc)
                .write(replacement.data(), replacement.size());
    });
    simulator->Start(Link::Udp, kLoopback);
    // The new device may listen on other ports than the one named in the fixture's job, so the job
    // is written again.
    writeJob(jobText(QString::fromLatin1(kLoopback), simulator->Port(),
                     simulator->ApplicationPort(), QString::fromStdString(fw),
                     path(QStringLiteral("PROJECTS/Plant & 1/bin/bank_k.bin"))));
    const QString log = path(QStringLiteral("run.log"));
    const RunResult r = run({QStringLiteral("--batch"), QStringLiteral("--log"), log});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Proves that the file really was replaced. If the hook had not run, all checks below would
    // pass without testing anything.
    ASSERT_TRUE(*replaced);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("result=ok firmware=ok config=ok verify=ok")));
    EXPECT_TRUE(holds(0x8000, firmware));
    const std::uint32_t crc = SerUpdate::crc32(bytesOf(firmware));
    // CRC and length are those of the original 20000 bytes; the replacement would give a length of
    // 9000.
    EXPECT_EQ(simulator->Memory(0x78100, 8),
              (std::vector<std::uint8_t>{std::uint8_t(crc >> 24), std::uint8_t(crc >> 16),
                                         std::uint8_t(crc >> 8), std::uint8_t(crc), 0, 0,
                                         std::uint8_t(20000 >> 8), std::uint8_t(20000 & 0xFF)}));
    QFile record(log);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray text = record.readAll();
    // The log must carry the hash of the bytes that were sent, not of the file that now lies under
    // that name.
    EXPECT_TRUE(text.contains("sha256=" + QCryptographicHash::hash(firmware,
                                                                   QCryptographicHash::Sha256)
                                              .toHex()))
        << text.toStdString();
    // An exact list, so any additional file beside the firmware fails the test, whatever its name.
    EXPECT_EQ(QDir(path(QStringLiteral("MASTER"))).entryList(QDir::Files),
              QStringList{QStringLiteral("sim52816K.sim")});
    // The working folder is searched by extension only, because the job file and the log rightly
    // lie there.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.b79")}, QDir::Files), QStringList{});
}
