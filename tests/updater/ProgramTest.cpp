// Runs the real Ser_52816_Update against the simulator: the positional form in its window
// (offscreen, test mode) and the named form in batch mode, with the exit codes of both.
#include "ResultLine.h"
#include "UpdateScenarios.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace UpdaterTest;
using namespace std::chrono_literals;

namespace {

struct ProgramRun {
    // These defaults describe a program that never ended normally.
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QString Out, Err;
};

// How to start the program.
struct Launch {
    explicit Launch(QStringList args = {}) : Args(std::move(args)) {}
    QStringList Args;
    // Environment variables to set, and to remove.
    QList<QPair<QString, QString>> Set;
    // Removed after Set is applied and after the offscreen platform is put in, so a name listed
    // here is absent whatever else sets it.
    QStringList Unset;
    // The test program with short pauses (UpdaterTestSetup.h), or the shipped program.
    bool TestMode = true;
    // Another program to start instead.
    QString Program;
    // A command the program is started through (e.g. setpriv ...), with its arguments.
    QStringList Through;
};

// Starts the program, waits for its end and collects both outputs. It blocks the test meanwhile,
// so a test that has to act during the run, such as WaitFindsADeviceThatAppearsLate, starts its
// own process.
ProgramRun run(const Launch& launch) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Comes first so that a launch can still override it through Set or drop it through Unset.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (launch.TestMode)
        env.insert(QStringLiteral("SER52816_TEST_MODE"), QStringLiteral("1"));
    for (const auto& [name, value] : launch.Set)
        env.insert(name, value);
    for (const QString& name : launch.Unset)
        env.remove(name);
    process.setProcessEnvironment(env);
    // An explicit Program wins over the choice by TestMode. The test-mode variable is set
    // independently of that, so a copied test program still runs in test mode.
    const QString program = !launch.Program.isEmpty() ? launch.Program
                            : launch.TestMode         ? QStringLiteral(UPDATER_TEST_PROGRAM)
                                                      : QStringLiteral(UPDATER_PROGRAM);
    // With a wrapper, its first entry is the command and the rest are its arguments, followed by
    // the program and then the program's own arguments. For example, setpriv with its options is
    // followed by the program path and --batch.
    if (launch.Through.isEmpty())
        process.start(program, launch.Args);
    else
        process.start(launch.Through.front(),
                      launch.Through.mid(1) + QStringList{program} + launch.Args);
    ProgramRun result;
    // Also false when the program could not be started. ADD_FAILURE is used because ASSERT macros
    // need a void function, so the caller still gets a result to check.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "program did not end";
    }
    result.ExitCode = process.exitCode();
    result.Status = process.exitStatus();
    result.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Short form for a run in test mode with the offscreen platform and no wrapper.
ProgramRun runProgram(const QStringList& args) {
    return run(Launch(args));
}

// Write frames the simulator received.
int writeFrames(const Bench& bench) {
    // The frame text has "02" at characters 8 and 9 for a write. Each match adds 1.
    int count = 0;
    for (const std::string& frame : bench.sim.Frames())
        count += frame.substr(8, 2) == "02";
    return count;
}

class ProgramScenarios : public ::testing::TestWithParam<Scenario> {};

} // namespace

TEST_P(ProgramScenarios, EndsWithTheOutcomesExitCodeAfterShowingIt) {
    const Scenario& s = GetParam();
    Bench bench;
    s.Arrange(bench);
    // Built after Arrange, so that the command line describes the bench as the scenario left it.
    const ProgramRun result = runProgram(toQt(bench.Args(s.Tokens)));
    EXPECT_EQ(result.Status, QProcess::NormalExit);
    EXPECT_EQ(result.ExitCode, s.Exit);
    // The line end is part of the text, so a status that merely begins with the expected one does
    // not pass.
    EXPECT_TRUE(result.Out.contains(QStringLiteral("INIT=%1\n").arg(QLatin1String(s.Init))))
        << result.Out.toStdString();
    EXPECT_TRUE(result.Out.contains(QStringLiteral("FIRMWARE=%1\n").arg(QLatin1String(s.Firmware))))
        << result.Out.toStdString();
    EXPECT_TRUE(result.Out.contains(QStringLiteral("PROJECT=%1\n").arg(QLatin1String(s.Project))))
        << result.Out.toStdString();
    bench.ExpectAreas(s.FirmwareArea, s.ProjectArea);
    EXPECT_EQ(bench.LeftoverReadBacks(), 0);
    // The port was released: another program can take it now (a vanished pty cannot be opened).
    if (bench.Port == QString::fromStdString(bench.sim.SlavePath()) &&
        std::string_view(s.Name) != "deviceVanishesMidWrite") {
        // O_NOCTTY keeps the opened terminal from becoming the controlling terminal of the test.
        const int fd = ::open(bench.sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        // LOCK_NB makes flock fail at once instead of waiting, so 0 means that nobody holds the
        // lock any more.
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
}

// The scenario's name becomes the test's name, so names have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Program, ProgramScenarios, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Program, WithoutAWriteFlagReportsTheErrorAndTouchesNothing) {
    Bench bench;
    // Both read-back flags are set but neither write flag is. Reading back alone is no update, so
    // the program ends with exit 2.
    const ProgramRun result = runProgram(toQt(bench.Args(tokens("NO", "FR", "NO", "PR"))));
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("Error!!! No update must do into device.")));
    EXPECT_TRUE(result.Out.isEmpty());
    EXPECT_EQ(bench.sim.FrameCount(), 0u);
}

// ---- the named form in batch mode ----

namespace {

// One batch run: how the bench is prepared, what is asked, and what must come of it.
struct BatchCase {
    const char* Name;
    int Pace; // bit/s of the simulated line, 0 for none
    std::function<void(Bench&)> Arrange;
    QStringList Extra; // options after --port, --firmware, --config and --batch
    int Exit;
    // Given without the port, which differs from run to run. The test puts it in through withPort.
    const char* Result; // the result line
    Area FirmwareArea;
    Area ProjectArea;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.Name;
}

// Takes port and file names from the bench at the moment of the call, so it is called after these
// have been changed. Folder has to end with a slash, since the file name is simply appended.
QStringList batchArgs(const Bench& bench) {
    return {QStringLiteral("--batch"),
            QStringLiteral("--port"),
            bench.Port,
            QStringLiteral("--firmware"),
            bench.Firmware,
            QStringLiteral("--config"),
            bench.Folder + QStringLiteral("bank.bin")};
}

const QStringList kVerify{QStringLiteral("--verify")};

// The table goes from successful runs to the causes of exit 3 and upwards, each with the memory
// the device must hold afterwards.
std::vector<BatchCase> batchCases() {
    using BootSim::Fault;
    const auto nothing = [](Bench&) {
    };
    const char* ok = "result=ok firmware=ok config=ok verify=ok";
    // Without --verify nothing is read back, and the line has to say so instead of claiming ok.
    const char* okUnverified = "result=ok firmware=ok config=ok verify=not-used";
    return {
        {"verified", 0, nothing, kVerify, 0, ok, Area::Written, Area::Written},
        {"verifiedPaced", 115200, nothing, kVerify, 0, ok, Area::Written, Area::Written},
        {"unverified", 0, nothing, {}, 0, okUnverified, Area::Written, Area::Written},
        {"unverifiedPaced", 115200, nothing, {}, 0, okUnverified, Area::Written, Area::Written},
        {"missingNode", 0, [](Bench& b) { b.Port = b.dir.filePath(QStringLiteral("ttyUSB9")); },
         kVerify, 3, "result=error stage=init code=3 reason=port not found", Area::Untouched,
         Area::Untouched},
        {"portHeldByAnotherFlasher", 0,
         [](Bench& b) {
             // A separate open of the same port with its own lock, which is how another flasher
             // would appear to the program.
             const int fd = ::open(b.sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
             ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             // The lock lasts as long as the descriptor is open, so the bench keeps it until the
             // run is over.
             b.Held.push_back(fd);
         },
         kVerify, 5, "result=error stage=init code=5 reason=port busy", Area::Untouched,
         Area::Untouched},
        {"silentDevice", 0,
         [](Bench& b) {
             // The port opens normally but the device says nothing, which separates exit 6 from
             // the port errors 3 to 5.
             b.sim.InjectFault({Fault::Silence, 0, 1000});
         },
         kVerify, 6, "result=error stage=init code=6 reason=no answer from the device",
         Area::Untouched, Area::Untouched},
        {"protectedDevice", 0, [](Bench& b) { b.sim.SetProtectionWord(0x0BADF00D); }, kVerify, 7,
         "result=error stage=init code=7 reason=device protected", Area::Untouched,
         Area::Untouched},
        {"emptyFirmware", 0, [](Bench& b) { Bench::write(b.Firmware, QByteArray()); }, kVerify, 8,
         "result=error stage=firmware code=8 reason=file missing, unreadable, empty or too large",
         Area::Untouched, Area::Untouched},
        {"firmwareIsDevZero", 0, [](Bench& b) { b.Firmware = QStringLiteral("/dev/zero"); },
         kVerify, 8,
         "result=error stage=firmware code=8 reason=file missing, unreadable, empty or too large",
         Area::Untouched, Area::Untouched},
        {"oversizeConfig", 0,
         [](Bench& b) {
             // One byte too large for the area. The firmware file is good, yet its area has to
             // stay untouched: the files are checked before the first stage starts.
             Bench::write(b.Folder + QStringLiteral("bank.bin"),
                          QByteArray(int(SerUpdate::kConfigurationArea.Size()) + 1, 'b'));
         },
         kVerify, 8,
         "result=error stage=config code=8 reason=file missing, unreadable, empty or too large",
         Area::Untouched, Area::Untouched},
        {"deviceRefusesEveryWrite", 0,
         [](Bench& b) {
             // The device receives the writes but its acknowledgements are damaged, so the
             // firmware area is not judged. Three retries keep the run short, and the
             // configuration stage is never reached.
             b.sim.InjectFault({Fault::GarbledAck, 0, 1000});
         },
         kVerify + QStringList{QStringLiteral("--retries"), QStringLiteral("3")}, 9,
         "result=error stage=firmware code=9 reason=transfer failed", Area::Any, Area::Untouched},
        {"readBackDiffers", 0,
         [](Bench& b) {
             // The stored firmware is right and only an answer to a read is altered, so the area
             // counts as written while the verification fails. differs_at carries the address of
             // the difference.
             b.sim.InjectFault({Fault::CorruptReadBack, 3});
         },
         kVerify, 10,
         "result=error stage=firmware code=10 differs_at=0x004105 reason=verification failed",
         Area::Written, Area::Untouched},
    };
}

class BatchScenarios : public ::testing::TestWithParam<BatchCase> {};

} // namespace

TEST_P(BatchScenarios, ExitCodeAndResultLineComeFromTheRealCause) {
    const BatchCase& c = GetParam();
    Bench bench;
    // A pace of 0 leaves the simulated line unpaced. The value is set before the program opens the
    // port.
    bench.sim.SetPacing(c.Pace);
    c.Arrange(bench);
    const ProgramRun result = run(Launch{batchArgs(bench) + c.Extra});
    EXPECT_EQ(result.Status, QProcess::NormalExit);
    EXPECT_EQ(result.ExitCode, c.Exit) << result.Err.toStdString();
    // The whole of stdout has to be this one line. Progress and messages belong on stderr, so that
    // a calling script can read the result without filtering.
    EXPECT_EQ(result.Out.toStdString(), withPort(c.Result, bench.Port.toStdString()) + '\n');
    bench.ExpectAreas(c.FirmwareArea, c.ProjectArea);
    EXPECT_EQ(bench.LeftoverReadBacks(), 0);
    if (c.Exit == 0) {
        // Progress lines on stderr (not a terminal: a line about every ten percent).
        EXPECT_TRUE(result.Err.contains(QStringLiteral("firmware write ")));
        EXPECT_TRUE(result.Err.contains(QStringLiteral("100%")));
    } else {
        EXPECT_TRUE(result.Err.contains(QStringLiteral("Ser_52816_Update: "))) << "no message";
    }
    // Exit codes 3 to 8 are found before the first write. Codes 9 and 10 come from a transfer or a
    // verification and so follow writes, and 0 is a finished update.
    if (c.Exit >= 3 && c.Exit <= 8)
        EXPECT_EQ(writeFrames(bench), 0); // refused before anything was sent
}

INSTANTIATE_TEST_SUITE_P(Batch, BatchScenarios, ::testing::ValuesIn(batchCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The shipped program, with its own pauses and reply limits, at line pace. Its start pause gives
// the unit time to start its boot loader once the port is taken: a unit that listens only 0.8 s
// after that hears every frame (the test program's short pauses would lose the first).
TEST(Batch, ShippedProgramFlashesAndVerifiesAtItsOwnPauses) {
    Bench bench;
    bench.sim.SetPacing(115200);
    bench.sim.SetBootTime(800ms);
    Launch launch(batchArgs(bench) + kVerify);
    launch.TestMode = false;
    const ProgramRun result = run(launch);
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    EXPECT_EQ(result.Out, QStringLiteral("result=ok firmware=ok config=ok verify=ok port=") +
                              bench.Port + QLatin1Char('\n'));
    bench.ExpectAreas(Area::Written, Area::Written);
    EXPECT_EQ(bench.sim.UnheardFrames(), 0) << "a frame came before the boot loader listened";
}

// Root ignores file modes, so the flasher runs as nobody from a folder nobody may enter.
TEST(Batch, PortThisUserMayNotOpenExitsWithPermissionAndNamesDialout) {
    Bench bench;
    QTemporaryDir copy;
    // A temporary folder is open to its owner alone. The other users need read and enter rights
    // here, or the program could not be started after the switch of user.
    ASSERT_TRUE(QFile::setPermissions(
        copy.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                         QFileDevice::ExeOther));
    const QString program = copy.filePath(QStringLiteral("Ser_52816_Update"));
    // QFile::copy takes over the permissions too, so the copy can be executed.
    ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATER_TEST_PROGRAM), program));
    // Without root the user cannot be switched, and the test is reported as skipped instead of
    // passed.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to switch to user 65534";
    // The files themselves are nobody's to read as well: they are looked at first.
    for (QDirIterator it(bench.dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        QFile::setPermissions(it.next(),
                              QFile::permissions(it.filePath()) | QFile::ReadOther |
                                  (it.fileInfo().isDir() ? QFile::ExeOther : QFile::Permissions()));
    // The iterator visits what is inside the folder but not the folder itself, so it needs its own
    // step. Otherwise the files could not be reached and the run would end with a file error
    // instead of exit 4.
    QFile::setPermissions(bench.dir.path(), QFile::permissions(bench.dir.path()) |
                                                QFile::ReadOther | QFile::ExeOther);
    Launch launch(batchArgs(bench));
    launch.Program = program;
    // User and group are both switched, and --clear-groups drops the supplementary groups, so that
    // no group membership of root opens the port after all.
    launch.Through = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                      QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    const ProgramRun result = run(launch);
    EXPECT_EQ(result.ExitCode, 4) << result.Err.toStdString();
    EXPECT_EQ(result.Out, QStringLiteral("result=error stage=init code=4 port=") + bench.Port +
                              QStringLiteral(" reason=port permission denied\n"));
    EXPECT_TRUE(result.Err.contains(QStringLiteral("dialout"))) << result.Err.toStdString();
    EXPECT_EQ(bench.sim.FrameCount(), 0u);
}

// A COM name maps onto its device and is shown with it, in words a user knows: never as the
// Windows device path, never with a bare error number.
TEST(Batch, ComNamesMapThroughTheDeviceFolderAndAreShownWithTheirDevice) {
    Bench bench;
    QTemporaryDir devices;
    // Stands in for the machine's device folder: ttyUSB0 in it leads to the simulator's pty.
    ASSERT_TRUE(QFile::link(bench.Port, devices.filePath(QStringLiteral("ttyUSB0"))));
    const QString log = bench.dir.filePath(QStringLiteral("run.log"));
    const QString usb0 = devices.filePath(QStringLiteral("ttyUSB0"));
    // Never created, so a name that maps to it has no device behind it.
    const QString usb7 = devices.filePath(QStringLiteral("ttyUSB7"));
    // In these cases COM33 stands for ttyUSB0, and the number counts on from there: COM40 is 40 -
    // 33 = 7, so ttyUSB7. The last case gives the same port in its Windows device form and must be
    // shown like the plain name.
    const struct {
        const char* port;
        int exit;
        QString resultPort; // port= of the result line
        QString shown;      // in the message and the log
        const char* cause;  // of the message, empty when the run succeeds
    } cases[] = {
        {"COM33", 0, usb0, QStringLiteral("COM33 (") + usb0 + QLatin1Char(')'), ""},
        {"COM40", 3, usb7, QStringLiteral("COM40 (") + usb7 + QLatin1Char(')'), "no such device"},
        {R"(\\.\COM40)", 3, usb7, QStringLiteral("COM40 (") + usb7 + QLatin1Char(')'),
         "no such device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // Records are appended, so the log of the previous case has to go. Otherwise its text
        // would be searched as well. In the first case there is nothing to remove.
        QFile::remove(log);
        // Only the argument changes. The link made above still leads to the pty.
        bench.Port = QString::fromLatin1(c.port);
        Launch launch(batchArgs(bench) + QStringList{QStringLiteral("--log"), log});
        launch.Set = {{QStringLiteral("SER52816_DEVICE_FOLDER"), devices.path()}};
        const ProgramRun result = run(launch);
        EXPECT_EQ(result.ExitCode, c.exit) << result.Err.toStdString();
        // The result line names the plain device path, while the log and the message show the COM
        // name with the device in brackets.
        EXPECT_TRUE(result.Out.contains(QStringLiteral(" port=") + c.resultPort))
            << result.Out.toStdString();
        QFile record(log);
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(record.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral(" port=") + c.shown + QLatin1Char('\n')))
            << text.toStdString();
        // The cause is empty for a successful run, which has no such message.
        if (*c.cause) {
            EXPECT_TRUE(result.Err.contains(QStringLiteral("cannot open ") + c.shown +
                                            QStringLiteral(": ") + QLatin1String(c.cause)))
                << result.Err.toStdString();
        }
        // Checks stdout, stderr and the log alike. The second literal, once unescaped, is the four
        // characters that begin a Windows device path.
        for (const QString& output : {result.Out, result.Err, text}) {
            EXPECT_FALSE(output.contains(QStringLiteral("(Error"))) << output.toStdString();
            EXPECT_FALSE(output.contains(QStringLiteral("\\\\.\\"))) << output.toStdString();
        }
    }
    // Comes from the COM33 case, since the other two never reach a device.
    bench.ExpectAreas(Area::Written, Area::Written);
}

// A unit being plugged in: its node appears and its boot loader answers only after a while.
TEST(Batch, WaitFindsADeviceThatAppearsLate) {
    Bench bench;
    const QString late = bench.dir.filePath(QStringLiteral("ttyUSB-late"));
    bench.Port = late;
    // Started by hand because run() would block until the end, and the port has to appear while
    // the program is waiting.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SER52816_TEST_MODE"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(UPDATER_TEST_PROGRAM),
                  batchArgs(bench) + QStringList{QStringLiteral("--wait"), QStringLiteral("20")});
    ASSERT_TRUE(process.waitForStarted());
    QThread::msleep(1500);
    // Still running after 1.5 seconds without a node: it is waiting and has not ended with exit 3.
    ASSERT_EQ(process.state(), QProcess::Running);
    // The link makes the port appear. About 18 of the 20 seconds allowed by --wait are left at
    // this point.
    ASSERT_TRUE(QFile::link(QString::fromStdString(bench.sim.SlavePath()), late));
    // Allows 30 seconds, more than the program's own waiting time, so an expired wait shows up as
    // its exit code and not as a timeout here.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    bench.ExpectAreas(Area::Written, Area::Written);
}

TEST(Batch, WithoutWaitALateDeviceIsNotFound) {
    Bench bench;
    bench.Port = bench.dir.filePath(QStringLiteral("ttyUSB-late"));
    // The counterpart to the test above: the same missing node without --wait ends at once with
    // exit 3.
    const ProgramRun result = run(Launch{batchArgs(bench)});
    EXPECT_EQ(result.ExitCode, 3);
}

TEST(Batch, LogRecordIsAppendedForEachRun) {
    Bench bench;
    const QString log = bench.dir.filePath(QStringLiteral("line.log"));
    const QStringList args = batchArgs(bench) + kVerify + QStringList{QStringLiteral("--log"), log};
    ASSERT_EQ(run(Launch{args}).ExitCode, 0);
    // Turns the same command line into a failing run, so the log must hold a successful and a
    // failed record one after the other.
    bench.sim.SetProtectionWord(0x0BADF00D);
    ASSERT_EQ(run(Launch{args}).ExitCode, 7);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Calculated from the bytes the bench holds, independently of the program's own reading of the
    // file.
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(bench.FirmwareBytes, QCryptographicHash::Sha256).toHex());
    const QString bankSha = QString::fromLatin1(
        QCryptographicHash::hash(bench.BankBytes, QCryptographicHash::Sha256).toHex());
    // A blank line separates the records. SkipEmptyParts drops the empty piece that a separator at
    // the end would leave.
    const QStringList records = text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    // Has to be an assertion, because both records are accessed by index below.
    ASSERT_EQ(records.size(), 2) << text.toStdString();
    const QString& first = records[0];
    // Each text is searched for on its own, so fields added between them do not break the test.
    // The firmware text is one piece from file to read-retries and fixes the order of its fields.
    for (const QString& expected :
         {QStringLiteral("port=") + bench.Port, QStringLiteral("init: status=\"OK\""),
          QStringLiteral("firmware: file=") + bench.Firmware +
              QStringLiteral(" size=5000 sha256=") + sha +
              QStringLiteral(" verify=yes status=\"OK\" write-retries=0 read-retries=0"),
          QStringLiteral("config: file=") + bench.Folder +
              QStringLiteral("bank.bin size=26 sha256=") + bankSha,
          QStringLiteral("result=ok firmware=ok config=ok verify=ok")})
        EXPECT_TRUE(first.contains(expected)) << expected.toStdString() << "\n"
                                              << first.toStdString();
    EXPECT_TRUE(first.startsWith(QStringLiteral("time=")));
    // The failed run leaves a record too, with the status of the stage that stopped it.
    EXPECT_TRUE(records[1].contains(QStringLiteral("init: status=\"PROTECTION\"")));
    EXPECT_TRUE(records[1].contains(QStringLiteral("result=error stage=init code=7")));
}

TEST(Batch, RetriesOfABlockAreLogged) {
    Bench bench;
    // Two damaged acknowledgements lead to two repeated writes, which is the write-retries=2
    // expected below. The run itself still succeeds.
    bench.sim.InjectFault({BootSim::Fault::GarbledAck, 2, 2});
    const QString log = bench.dir.filePath(QStringLiteral("line.log"));
    ASSERT_EQ(run(Launch{batchArgs(bench) + QStringList{QStringLiteral("--log"), log}}).ExitCode,
              0);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("write-retries=2")));
}

// A log that cannot take a record is refused before anything is sent: a missing folder, a FIFO
// (whose open would wait for a reader for ever), a device, a link.
TEST(Batch, UnusableLogIsAFileErrorBeforeAnythingIsSent) {
    Bench bench;
    const QString fifo = bench.dir.filePath(QStringLiteral("fifo.log"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString link = bench.dir.filePath(QStringLiteral("link.log"));
    // The target does not exist. Opening the link for writing would create it, which the last
    // check of this test would notice.
    ASSERT_TRUE(QFile::link(bench.dir.filePath(QStringLiteral("real.log")), link));
    for (const QString& log : {bench.dir.filePath(QStringLiteral("no/such/x.log")), fifo,
                               QStringLiteral("/dev/full"), link}) {
        // Names the log in failure messages, since the four paths share the same checks.
        SCOPED_TRACE(log.toStdString());
        const ProgramRun result =
            run(Launch{batchArgs(bench) + QStringList{QStringLiteral("--log"), log}});
        EXPECT_EQ(result.ExitCode, 8);
        EXPECT_TRUE(result.Out.startsWith(QStringLiteral("result=error stage=init code=8")));
        // The simulator is shared by the four runs, so the count has to stay at 0 over all of
        // them.
        EXPECT_EQ(bench.sim.FrameCount(), 0u);
    }
    // Nothing was written through the link.
    EXPECT_FALSE(QFile::exists(bench.dir.filePath(QStringLiteral("real.log"))));
}

// Runs the program under a file-size limit of 512 bytes.
QStringList underFileSizeLimit() {
    // run() appends the program and its arguments, which bash receives as $0 and $@. exec replaces
    // the shell, so the exit status seen by the test is the program's own. The limit applies to
    // files and not to the pipes that carry stdout and stderr.
    return {QStringLiteral("bash"), QStringLiteral("-c"),
            QStringLiteral("ulimit -f 1 && exec \"$0\" \"$@\"")};
}

// A record that cannot be appended after the flash (here: past the file-size limit, which must
// not end the program with SIGXFSZ) is a file error; the result line says the update ran and
// which record is lost, and stderr carries the record.
TEST(Batch, RecordLostAfterTheFlashIsAFileErrorThatSaysTheFlashRan) {
    Bench bench;
    const QString log = bench.dir.filePath(QStringLiteral("line.log"));
    Bench::write(log, QByteArray(2048, 'x')); // beyond the limit: appending fails with EFBIG
    Launch launch(batchArgs(bench) + kVerify + QStringList{QStringLiteral("--log"), log});
    launch.Through = underFileSizeLimit();
    const ProgramRun result = run(launch);
    // A process ended by SIGXFSZ would be reported as a crash here.
    EXPECT_EQ(result.Status, QProcess::NormalExit);
    EXPECT_EQ(result.ExitCode, 8) << result.Err.toStdString();
    // A pattern because the pty number and the time of the record change with each run. It is
    // anchored at both ends, so stdout may hold nothing else.
    const QRegularExpression line(QStringLiteral(
        "^result=error stage=log code=8 firmware=ok config=ok verify=ok port=/dev/pts/\\d+ "
        "log=lost "
        "record=\\d{4}-\\d\\d-\\d\\dT[0-9:.]+ reason=file missing, unreadable, empty or too "
        "large\n$"));
    EXPECT_TRUE(line.match(result.Out).hasMatch()) << result.Out.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("could not be appended to the log file")));
    // The record itself still carries the successful result, although the line on stdout reports
    // the lost log.
    EXPECT_TRUE(result.Err.contains(QStringLiteral("result=ok firmware=ok config=ok verify=ok")));
    bench.ExpectAreas(Area::Written, Area::Written);
    // The size is unchanged, so no part of the record was appended.
    EXPECT_EQ(QFileInfo(log).size(), 2048);
}

namespace {

// The name a read-back file had: folder + prefix + year month day hour minute second millisecond
// (decimal, no leading zeros) + ".b79".
std::string readBackFileName(const std::string& folder, const char* prefix,
                             const SerUpdate::TLocalTime& when) {
    std::string name = folder + prefix;
    for (int part :
         {when.Year, when.Month, when.Day, when.Hour, when.Minute, when.Second, when.Millisecond})
        name += std::to_string(part);
    return name + ".b79";
}

} // namespace

// The read-back is compared in memory: links planted under every name a read-back file could
// get lead nowhere, and the run still verifies.
TEST(Batch, PlantedReadBackLinksAreNeverWrittenThrough) {
    Bench bench;
    const QString victim = bench.dir.filePath(QStringLiteral("victim"));
    Bench::write(victim, "keep");
    QStringList folders{bench.dir.filePath(QStringLiteral("MASTER/")), bench.Folder};
    // Every name of the next 15 seconds, millisecond by millisecond.
    const auto start = std::chrono::system_clock::now();
    for (int ms = 0; ms < 15000; ++ms) {
        const auto when = start + std::chrono::milliseconds(ms);
        const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        const SerUpdate::TLocalTime t{
            local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            int(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch())
                    .count() %
                1000)};
        QFile::link(victim,
                    QString::fromStdString(readBackFileName(folders[0].toStdString(), "USB", t)));
        QFile::link(victim, QString::fromStdString(
                                readBackFileName(folders[1].toStdString(), "ParGen_", t)));
    }
    const auto entries = [&] {
        return QDir(folders[0]).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot) +
               QDir(folders[1]).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();
    const ProgramRun result = run(Launch{batchArgs(bench) + kVerify});
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    EXPECT_TRUE(
        result.Out.startsWith(QStringLiteral("result=ok firmware=ok config=ok verify=ok ")));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep"));
    EXPECT_EQ(entries(), before);
}

// A firmware "file" that is a FIFO or a terminal (a serial port, whose open may toggle its modem
// lines) is refused by its path: the program never opens it, as inotify would see.
TEST(Batch, AFirmwareThatIsNoRegularFileIsNeverOpened) {
    Bench bench;
    const QString fifo = bench.dir.filePath(QStringLiteral("firmware.fifo"));
    // Opening a FIFO blocks until the other end is opened, so a program that tried it would hang
    // in place of ending with exit 8.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The master stays open until the end of the test. The terminal's path exists only as long as
    // it does.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a static buffer, so its text is copied into a QString at once.
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    for (const QString& firmware : {fifo, terminal}) {
        SCOPED_TRACE(firmware.toStdString());
        // Non-blocking, so that reading it without an event returns immediately.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch has to be in place before the program starts, or an early open would be
        // missed. It reports opens by any process, so the test itself must not open the path
        // meanwhile.
        ASSERT_GE(::inotify_add_watch(watch, firmware.toLocal8Bit().constData(), IN_OPEN), 0);
        bench.Firmware = firmware;
        const ProgramRun result = run(Launch{batchArgs(bench)});
        EXPECT_EQ(result.ExitCode, 8);
        EXPECT_EQ(writeFrames(bench), 0);
        char events[4096];
        // With no event waiting, the read fails with -1. A positive count would mean that an open
        // was recorded.
        EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the program opened it";
        ::close(watch);
    }
    ::close(master);
}

TEST(Batch, BadUsageSendsNothing) {
    Bench bench;
    const QStringList cases[] = {
        {QStringLiteral("--batch"), QStringLiteral("--port"), bench.Port},
        {QStringLiteral("--batch"), QStringLiteral("--port"), bench.Port,
         QStringLiteral("--firmware")},
        {QStringLiteral("--port"), bench.Port, QStringLiteral("--firmware"), bench.Firmware,
         QStringLiteral("--retries"), QStringLiteral("many")},
        {QStringLiteral("--port"), bench.Port, QStringLiteral("--frobnicate")},
    };
    for (const QStringList& args : cases) {
        const ProgramRun result = run(Launch{args});
        EXPECT_EQ(result.ExitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(result.Out.isEmpty());
        // An unknown option gets one line; other mistakes their message and the whole usage.
        if (args.contains(QStringLiteral("--frobnicate")))
            EXPECT_EQ(result.Err.count(QLatin1Char('\n')), 1) << result.Err.toStdString();
        else
            EXPECT_TRUE(result.Err.contains(QStringLiteral("\nUsage: ")))
                << result.Err.toStdString();
    }
    EXPECT_EQ(bench.sim.FrameCount(), 0u);
}

// The named form without --batch shows the window and ends with the same codes and line.
TEST(NamedWindow, EndsWithTheSameExitCodeAndResultLine) {
    Bench bench;
    QStringList args = batchArgs(bench) + kVerify;
    // Removing --batch is the only difference from the batch command line, so both forms are
    // compared with the same options.
    args.removeAll(QStringLiteral("--batch"));
    ProgramRun result = run(Launch{args});
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    // Only the end is compared, which leaves room for lines the window form prints before the
    // result.
    EXPECT_TRUE(
        result.Out.endsWith(QStringLiteral("result=ok firmware=ok config=ok verify=ok port=") +
                            bench.Port + QLatin1Char('\n')));
    bench.Port = bench.dir.filePath(QStringLiteral("ttyUSB9"));
    // Built again because the earlier list holds the old port as text.
    args = batchArgs(bench);
    args.removeAll(QStringLiteral("--batch"));
    result = run(Launch{args});
    EXPECT_EQ(result.ExitCode, 3);
}

// The window form ends a run as the batch form does: a record lost after the update is exit 8.
TEST(NamedWindow, ARecordLostAfterTheUpdateIsAFileError) {
    Bench bench;
    const QString log = bench.dir.filePath(QStringLiteral("line.log"));
    // As in the batch test above, the file is already beyond the limit, so appending the record
    // fails after the update.
    Bench::write(log, QByteArray(2048, 'x'));
    QStringList args = batchArgs(bench) + QStringList{QStringLiteral("--log"), log};
    args.removeAll(QStringLiteral("--batch"));
    Launch launch(args);
    launch.Through = underFileSizeLimit();
    const ProgramRun result = run(launch);
    EXPECT_EQ(result.Status, QProcess::NormalExit);
    EXPECT_EQ(result.ExitCode, 8) << result.Err.toStdString();
    EXPECT_TRUE(result.Out.contains(QStringLiteral("result=error stage=log code=8 firmware=ok")))
        << result.Out.toStdString();
    // The device is fully written although the exit code reports an error.
    bench.ExpectAreas(Area::Written, Area::Written);
}

// No X server, no Wayland, no Qt platform: the information options still work.
TEST(NoDisplay, HelpVersionAndListPortsRun) {
    const QStringList noDisplay{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM")};
    Launch launch({QStringLiteral("--version")});
    // This also removes the offscreen platform that run() puts in, so Qt has nothing to fall back
    // on.
    launch.Unset = noDisplay;
    launch.TestMode = false;
    ProgramRun result = run(launch);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out, QStringLiteral("Ser_52816_Update 1.200\n"));
    // The short and the long form have to behave alike. The launch is reused and only its
    // arguments change.
    for (const char* help : {"--help", "-h"}) {
        launch.Args = {QString::fromLatin1(help)};
        result = run(launch);
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_TRUE(result.Out.startsWith(QStringLiteral("Usage: Ser_52816_Update")));
        EXPECT_TRUE(result.Out.contains(QStringLiteral("10  verification failed")));
        EXPECT_TRUE(result.Err.isEmpty()) << result.Err.toStdString();
    }
    // Replaces the help option. The arguments and removed variables stay in place for the two
    // further listings below.
    launch.Args = {QStringLiteral("--list-ports")};
    result = run(launch); // the machine's own ports, whatever they are
    EXPECT_EQ(result.ExitCode, 0);
    // Five tabs separate six columns. On a machine without ports the loop has nothing to check, so
    // the test does not depend on the hardware.
    for (const QString& line : result.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_EQ(line.count(QLatin1Char('\t')), 5) << line.toStdString();

    Bench bench; // and a port the test makes, through the test-mode device folder
    QTemporaryDir devices;
    ASSERT_TRUE(QFile::link(bench.Port, devices.filePath(QStringLiteral("ttyACM0"))));
    // The replaced folders are meant for the test program, so the launch changes over from the
    // shipped one.
    launch.TestMode = true;
    // The second folder does not exist, so no details about the port can be found.
    launch.Set = {
        {QStringLiteral("SER52816_DEVICE_FOLDER"), devices.path()},
        {QStringLiteral("SER52816_SYS_FOLDER"), devices.filePath(QStringLiteral("none"))}};
    result = run(launch);
    EXPECT_EQ(result.ExitCode, 0);
    // The six columns are the path, the COM name, three unknown details shown as a dash, and the
    // state. ttyACM0 is listed as COM65.
    EXPECT_EQ(result.Out, devices.filePath(QStringLiteral("ttyACM0")) +
                              QStringLiteral("\tCOM65\t-\t-\t-\tok\n"));
    EXPECT_TRUE(result.Err.isEmpty()) << result.Err.toStdString();
    // Listing reports the port as ok without sending anything to the device.
    EXPECT_EQ(bench.sim.FrameCount(), 0u);

    // No port at all: said on stderr, and still a success with nothing on stdout.
    QTemporaryDir empty;
    // Both variables are set again, because the assignment replaces the whole list.
    launch.Set = {{QStringLiteral("SER52816_DEVICE_FOLDER"), empty.path()},
                  {QStringLiteral("SER52816_SYS_FOLDER"), empty.filePath(QStringLiteral("none"))}};
    result = run(launch);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out, QString());
    EXPECT_EQ(result.Err, QStringLiteral("no serial ports found\n"));
}

// A batch run needs no display either.
TEST(NoDisplay, BatchRuns) {
    Bench bench;
    Launch launch(batchArgs(bench));
    // Removes the offscreen platform as well, so the run succeeds without a usable platform and
    // not with a hidden one.
    launch.Unset = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                    QStringLiteral("QT_QPA_PLATFORM")};
    launch.Set = {};
    const ProgramRun result = run(launch);
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
}

// Without a display the window forms end with bad usage and say so, instead of Qt's abort.
TEST(NoDisplay, TheWindowFormsEndWithBadUsage) {
    Bench bench;
    QStringList named = batchArgs(bench);
    named.removeAll(QStringLiteral("--batch"));
    // The older form with fixed positions asks for a firmware write only. Its port is never
    // opened, since the missing display ends the run first.
    const QStringList positional{
        QStringLiteral("COM65"), QStringLiteral("FW"), QStringLiteral("NO"), QStringLiteral("NO"),
        QStringLiteral("NO"),    bench.Firmware,       bench.Folder};
    // Both ways to ask for the window have to end alike, with exit 2 and a message about the
    // display.
    for (const QStringList& args : {named, positional}) {
        Launch launch(args);
        launch.Unset = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                        QStringLiteral("QT_QPA_PLATFORM")};
        const ProgramRun result = run(launch);
        EXPECT_EQ(result.ExitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(result.Err.contains(QStringLiteral("no display"))) << result.Err.toStdString();
    }
    // Checked after both runs, which share one simulator: neither form sent anything before it
    // ended.
    EXPECT_EQ(bench.sim.FrameCount(), 0u);
}
