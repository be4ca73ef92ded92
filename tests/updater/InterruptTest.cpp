// SIGINT, SIGTERM and SIGHUP end each updater program honestly: the block in flight answered,
// nothing sent after it, the port released with its exclusive mode cleared, the result line and
// the log record saying "interrupted", and exit code 13. A second signal ends at once, the port
// still released. Reading runs end the same way and leave no file behind. Serial against a
// pseudo-terminal that stays open, TCP and UDP on 127.0.0.26.
#include "BootSimulator.h"
#include "NetBootSimulator.h"
#include "updater/ethernet/JobText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/ioctl.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr const char* kLoopback = "127.0.0.26";

struct Ended {
    int Code = -1;
    std::string Out, Err;
};

// A signal case: which signals are sent, one after the other.
struct SignalCase {
    const char* Name;
    std::vector<int> Signals;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.Name;
}

const std::vector<SignalCase> kSignals = {
    {"sigint", {SIGINT}},
    {"sigterm", {SIGTERM}},
    {"sighup", {SIGHUP}},
    {"secondSignalEndsAtOnce", {SIGINT, SIGINT}},
};

QString writeRandom(const QTemporaryDir& dir, const QString& name, int size) {
    std::mt19937 random{unsigned(size)};
    QByteArray bytes(size, '\0');
    for (auto& b : bytes)
        b = char(random());
    QDir().mkpath(QFileInfo(dir.filePath(name)).path());
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return dir.filePath(name);
}

// The job file Ethernet_Update reads from folder: firmware and bank to the simulated unit.
bool writeJob(const QTemporaryDir& folder, const BootSim::NetBootSimulator& sim,
              const QString& firmware, const QString& bank) {
    QFile job(folder.filePath(QStringLiteral("Ethernet_Update.xml")));
    return job.open(QIODevice::WriteOnly) &&
           job.write(QuillonTest::jobText(QString::fromLatin1(kLoopback), sim.Port(),
                                          sim.ApplicationPort(), firmware, bank)) > 0;
}

std::string readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Starts program in process, waits until runFrames() shows the run under way, calls midRun and
// waits for the end.
Ended runAndEnd(QProcess& process, const QString& program, const QStringList& args,
                const std::function<std::size_t()>& runFrames, const std::function<void()>& midRun) {
    process.start(program, args);
    EXPECT_TRUE(process.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (runFrames() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(runFrames(), 10u) << "the run did not begin";
    midRun();
    Ended ended;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the program did not end";
    }
    ended.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ended;
}

// Starts program, waits until runFrames() shows the run under way, sends the signals and waits
// for the end.
Ended interrupt(const QString& program, const QStringList& args, const QString& folder,
                const std::function<std::size_t()>& runFrames, const std::vector<int>& endSignals) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SER52816_TEST_MODE"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    Ended ended = runAndEnd(process, program, args, runFrames, [&] {
        for (const int signal : endSignals)
            ::kill(pid_t(process.processId()), signal);
    });
    ended.Out = process.readAllStandardOutput().toStdString();
    ended.Err = process.readAllStandardError().toStdString();
    return ended;
}

// What every interrupted run shows: exit 13 and, after a first signal alone, the result line on
// stdout and in the log.
void expectInterrupted(const Ended& ended, const SignalCase& c, const std::string& port,
                       const QString& log) {
    EXPECT_EQ(ended.Code, 13) << ended.Err;
    if (c.Signals.size() > 1)
        return; // ended at once: nothing more is promised
    const std::string line =
        "result=error stage=firmware code=13 port=" + port + " reason=interrupted\n";
    EXPECT_EQ(ended.Out, line) << ended.Err;
    const std::string record = readFile(log);
    EXPECT_NE(record.find(line), std::string::npos) << record;
    EXPECT_NE(record.find("message: interrupted"), std::string::npos) << record;
}

// Frames that a device still gets once the program has ended: none.
void expectSilenceAfter(const std::function<std::size_t()>& frames, std::size_t whole) {
    const std::size_t atEnd = frames();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frames(), atEnd);
    EXPECT_LT(atEnd, whole) << "the whole firmware went over the link";
}

// A reading run interrupted before its end leaves no file where it was told to write.
void expectNoFile(const QString& path) {
    EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString() << " was written";
}

int exclusiveMode(const std::string& terminal) {
    const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); // root passes TIOCEXCL
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    return exclusive;
}

class Interrupted : public ::testing::TestWithParam<SignalCase> {
protected:
    QTemporaryDir dir;
};

// Frames of one command: "02" writes, "03" reads.
std::size_t framesOf(const std::vector<std::string>& frames, const char* command) {
    std::size_t count = 0;
    for (const std::string& frame : frames)
        count += frame.size() > 10 && frame.substr(8, 2) == command;
    return count;
}

// A run of the serial test program on the terminal, after an interrupted one, ends well.
void expectNextSerialRunSucceeds(const QStringList& args) {
    QProcess next;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SER52816_TEST_MODE"), QStringLiteral("1"));
    next.setProcessEnvironment(env);
    next.start(QStringLiteral(UPDATER_TEST_PROGRAM), args);
    ASSERT_TRUE(next.waitForFinished(60000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
}

} // namespace

// The terminal stays open on the simulator's side, so nothing but the updater clears its
// exclusive mode; the next run on it then succeeds.
TEST_P(Interrupted, SerialRunReleasesTheTerminalForTheNextRun) {
    BootSim::BootSimulator sim;
    sim.SetPacing(115200);
    sim.Start();
    const QString firmware = writeRandom(dir, QStringLiteral("fw.sim"), 32768);
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const QString port = QString::fromStdString(sim.SlavePath());
    const QStringList args{QStringLiteral("--batch"), QStringLiteral("--port"), port,
                           QStringLiteral("--firmware"), firmware, QStringLiteral("--log"), log};
    const auto frames = [&sim] { return framesOf(sim.Frames(), "02"); };
    const Ended ended =
        interrupt(QStringLiteral(UPDATER_TEST_PROGRAM), args, dir.path(), frames, GetParam().Signals);
    expectInterrupted(ended, GetParam(), sim.SlavePath(), log);
    expectSilenceAfter(frames, 32768 / 128);
    EXPECT_EQ(exclusiveMode(sim.SlavePath()), 0) << "the terminal is left in exclusive mode";

    const QString small = writeRandom(dir, QStringLiteral("small.sim"), 1024);
    expectNextSerialRunSucceeds({QStringLiteral("--batch"), QStringLiteral("--port"), port,
                                 QStringLiteral("--firmware"), small, QStringLiteral("--verify")});
}

TEST_P(Interrupted, SerialReadWritesNoFileAndReleasesTheTerminal) {
    BootSim::BootSimulator sim;
    sim.SetPacing(115200);
    sim.Start();
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const QString port = QString::fromStdString(sim.SlavePath());
    const QStringList args = QStringList{QStringLiteral("--batch"), QStringLiteral("--port"), port,
                                         QStringLiteral("--log"), log} +
                             QStringList{QStringLiteral("--read-firmware"), out};
    const auto frames = [&sim] { return framesOf(sim.Frames(), "03"); };
    const Ended ended = interrupt(QStringLiteral(UPDATER_TEST_PROGRAM), args, dir.path(), frames,
                                  GetParam().Signals);
    expectInterrupted(ended, GetParam(), sim.SlavePath(), log);
    expectSilenceAfter(frames, 131072 / 128);
    expectNoFile(out);
    EXPECT_EQ(exclusiveMode(sim.SlavePath()), 0) << "the terminal is left in exclusive mode";

    const QString next = dir.filePath(QStringLiteral("next.bin"));
    expectNextSerialRunSucceeds({QStringLiteral("--batch"), QStringLiteral("--port"), port,
                                 QStringLiteral("--read-firmware"), next,
                                 QStringLiteral("--length"), QStringLiteral("1024")});
    EXPECT_EQ(QFileInfo(next).size(), 1024);
}

TEST_P(Interrupted, TcpRunEndsWithItsResultLineAndLog) {
    BootSim::NetBootSimulator sim;
    sim.SetServiceTime(5ms);
    sim.Start(BootSim::Link::Tcp, kLoopback);
    const QString firmware = writeRandom(dir, QStringLiteral("fw.sim"), 32768);
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const QStringList args{QStringLiteral("--address"), QString::fromLatin1(kLoopback),
                           QStringLiteral("--port"),    QString::number(sim.Port()),
                           QStringLiteral("--firmware"), firmware,
                           QStringLiteral("--batch"),   QStringLiteral("--log"),
                           log};
    const auto frames = [&sim] { return framesOf(sim.Frames(), "02"); };
    const Ended ended =
        interrupt(QStringLiteral(TCP_UPDATER_PROGRAM), args, dir.path(), frames, GetParam().Signals);
    expectInterrupted(ended, GetParam(),
                      std::string(kLoopback) + ":" + std::to_string(sim.Port()), log);
    expectSilenceAfter(frames, 32768 / 128);
}

TEST_P(Interrupted, UdpJobEndsWithItsResultLineAndLog) {
    BootSim::NetBootSimulator sim(BootSim::kNewHardware);
    sim.SetServiceTime(5ms);
    sim.Start(BootSim::Link::Udp, kLoopback);
    const QString firmware = writeRandom(dir, QStringLiteral("MASTER/sim52816K.sim"), 32768);
    const QString bank = writeRandom(dir, QStringLiteral("bin/bank_k.bin"), 2048);
    ASSERT_TRUE(writeJob(dir, sim, firmware, bank));
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const auto frames = [&sim] { return framesOf(sim.Frames(), "02"); };
    const Ended ended = interrupt(QStringLiteral(ETHERNET_UPDATER),
                                  {QStringLiteral("--batch"), QStringLiteral("--log"), log},
                                  dir.path(), frames, GetParam().Signals);
    expectInterrupted(ended, GetParam(),
                      std::string(kLoopback) + ":" + std::to_string(sim.Port()), log);
    expectSilenceAfter(frames, 32768 / 128);
}

// Reading over each network link: the unit named on the command line, no job file.
struct NetReadCase {
    const char* Name;
    BootSim::Link Link;
    const char* Program;
    BootSim::MemoryMap Hardware;
    std::size_t WholeBlocks; // read frames of the whole firmware area
};

void PrintTo(const NetReadCase& c, std::ostream* os) {
    *os << c.Name;
}

const std::vector<NetReadCase> kNetReads = {
    {"udp", BootSim::Link::Udp, ETHERNET_UPDATER, BootSim::kNewHardware, 393216 / 128},
    {"tcp", BootSim::Link::Tcp, TCP_UPDATER_PROGRAM, BootSim::kOldHardware, 131072 / 128},
};

class NetReadInterrupted
    : public ::testing::TestWithParam<std::tuple<NetReadCase, SignalCase>> {
protected:
    QTemporaryDir dir;
};

TEST_P(NetReadInterrupted, ReadEndsWithItsResultLineAndWritesNoFile) {
    const auto& [read, ending] = GetParam();
    BootSim::NetBootSimulator sim(read.Hardware);
    sim.SetServiceTime(5ms);
    sim.Start(read.Link, kLoopback);
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const QStringList args = QStringList{QStringLiteral("--address"), QString::fromLatin1(kLoopback),
                                         QStringLiteral("--port"), QString::number(sim.Port()),
                                         QStringLiteral("--batch"), QStringLiteral("--log"), log} +
                             QStringList{QStringLiteral("--read-firmware"), out};
    const auto frames = [&sim] { return framesOf(sim.Frames(), "03"); };
    const Ended ended =
        interrupt(QString::fromUtf8(read.Program), args, dir.path(), frames, ending.Signals);
    expectInterrupted(ended, ending, std::string(kLoopback) + ":" + std::to_string(sim.Port()),
                      log);
    expectSilenceAfter(frames, read.WholeBlocks);
    expectNoFile(out);
}

INSTANTIATE_TEST_SUITE_P(Updaters, NetReadInterrupted,
                         ::testing::Combine(::testing::ValuesIn(kNetReads),
                                            ::testing::ValuesIn(kSignals)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" +
                                    std::get<1>(info.param).Name;
                         });

INSTANTIATE_TEST_SUITE_P(Updaters, Interrupted, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.Name); });

namespace {

// Starts program with its stdout and stderr on one pipe, waits until runFrames() shows the run
// under way, then closes the pipe's read end, as a pager or `head` does when it has seen enough;
// waits for the end.
Ended closeOutputMidRun(const QString& program, const QStringList& args, const QString& folder,
                        const std::function<std::size_t()>& runFrames) {
    int output[2];
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0); // the child holds no read end
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([&output] {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
    });
    return runAndEnd(process, program, args, runFrames, [&output] {
        ::close(output[1]);
        ::close(output[0]);
    });
}

} // namespace

// Output that nobody reads any more ends no update: the run goes on to its verified end and its
// record reaches the log, on every link.
TEST(ClosedOutput, TheRunGoesOnToItsEndAndItsRecordIsKept) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const QString firmware = writeRandom(dir, QStringLiteral("fw.sim"), 8192);
    const auto expectVerifiedEnd = [&](const Ended& ended, const char* link) {
        EXPECT_EQ(ended.Code, 0) << link << ": killed or failed once its output was closed";
        const std::string record = readFile(log);
        EXPECT_NE(record.find("result=ok firmware=ok"), std::string::npos) << link << record;
        EXPECT_NE(record.find("verify=ok"), std::string::npos) << link << record;
        QFile::remove(log);
    };
    {
        BootSim::BootSimulator sim;
        sim.SetPacing(115200);
        sim.Start();
        expectVerifiedEnd(
            closeOutputMidRun(QStringLiteral(UPDATER_TEST_PROGRAM),
                              {QStringLiteral("--batch"), QStringLiteral("--port"),
                               QString::fromStdString(sim.SlavePath()), QStringLiteral("--firmware"),
                               firmware, QStringLiteral("--verify"), QStringLiteral("--log"), log},
                              dir.path(), [&sim] { return framesOf(sim.Frames(), "02"); }),
            "serial");
    }
    {
        BootSim::NetBootSimulator sim;
        sim.SetServiceTime(5ms);
        sim.Start(BootSim::Link::Tcp, kLoopback);
        expectVerifiedEnd(
            closeOutputMidRun(QStringLiteral(TCP_UPDATER_PROGRAM),
                              {QStringLiteral("--address"), QString::fromLatin1(kLoopback),
                               QStringLiteral("--port"), QString::number(sim.Port()),
                               QStringLiteral("--firmware"), firmware, QStringLiteral("--verify"),
                               QStringLiteral("--batch"), QStringLiteral("--log"), log},
                              dir.path(), [&sim] { return framesOf(sim.Frames(), "02"); }),
            "tcp");
    }
    {
        BootSim::NetBootSimulator sim(BootSim::kNewHardware);
        sim.SetServiceTime(5ms);
        sim.Start(BootSim::Link::Udp, kLoopback);
        const QString bank = writeRandom(dir, QStringLiteral("bank_k.bin"), 2048);
        ASSERT_TRUE(writeJob(dir, sim, firmware, bank));
        expectVerifiedEnd(closeOutputMidRun(QStringLiteral(ETHERNET_UPDATER),
                                            {QStringLiteral("--batch"), QStringLiteral("--log"), log},
                                            dir.path(),
                                            [&sim] { return framesOf(sim.Frames(), "02"); }),
                          "udp");
    }
}
