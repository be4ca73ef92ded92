// The real TCP_52816_Update program: answers without a display, and batch runs against the
// simulated converter on 127.0.0.4 with the program's own limits and pauses.
#include "NetBootSimulator.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <random>

namespace {

// This file's own loopback address.
constexpr const char* kLoopback = "127.0.0.4";

// Code keeps -1 for a program that crashed or was killed, a value none of the tests expects.
struct ProgramRun {
    int Code = -1;
    std::string Out, Err;
};

// Runs the program without a display.
ProgramRun runProgram(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these gone Qt finds neither an X nor a Wayland display, nor a platform plugin chosen by
    // the caller, so the outcome does not depend on the desktop the tests run on. The rest of the
    // environment is passed on.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TCP_UPDATER_PROGRAM), args);
    // A program that hangs, for instance by waiting for a user, is killed after 60 seconds instead
    // of blocking the suite.
    if (!process.waitForFinished(60000))
        process.kill();
    // Waits for a killed process to be gone, so that its exit status is final before it is read.
    // After a normal end this returns at once.
    process.waitForFinished();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// The size is also the seed, so files of equal size have equal content on each run.
QString writeFile(const QTemporaryDir& dir, const char* name, std::size_t size) {
    std::mt19937 random{static_cast<unsigned>(size)};
    QByteArray bytes(qsizetype(size), '\0');
    for (auto& b : bytes)
        b = char(random());
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The data reaches the disk when the QFile is destroyed at return, before the program is
    // started with this path.
    file.write(bytes);
    return path;
}

} // namespace

TEST(TcpProgram, AnswersHelpVersionAndBadUsageWithoutADisplay) {
    const ProgramRun help = runProgram({QStringLiteral("--help")});
    EXPECT_EQ(help.Code, 0);
    EXPECT_NE(help.Out.find("--address ADDRESS"), std::string::npos) << help.Out;
    const ProgramRun version = runProgram({QStringLiteral("--version")});
    EXPECT_EQ(version.Code, 0);
    // Compared whole, so an extra line on standard output fails the test.
    EXPECT_EQ(version.Out, "TCP_52816_Update 1.200\n");
    const struct {
        QStringList Args;
        const char* Message;
    } bad[] = {
        {{QStringLiteral("192.168.0"), QStringLiteral("2007"), QStringLiteral("FW"),
          QStringLiteral("NO"), QStringLiteral("PW"), QStringLiteral("NO"), QStringLiteral("f"),
          QStringLiteral("b")},
         "not an IPv4 address"},
        {{QStringLiteral("127.0.0.4"), QStringLiteral("0"), QStringLiteral("FW"),
          QStringLiteral("NO"), QStringLiteral("PW"), QStringLiteral("NO"), QStringLiteral("f"),
          QStringLiteral("b")},
         "not a port number"},
        {{QStringLiteral("--address"), QStringLiteral("1.2.3.4.5"), QStringLiteral("--firmware"),
          QStringLiteral("f")},
         "not an IPv4 address"},
        {{}, "no arguments"},
    };
    for (const auto& c : bad) {
        const ProgramRun run = runProgram(c.Args);
        EXPECT_EQ(run.Code, 2) << c.Message;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        // Usage errors go to standard error alone; a script reading standard output gets nothing
        // to misread.
        EXPECT_EQ(run.Out, "");
    }
}

TEST(TcpProgram, BatchRunWritesVerifiesAndLogs) {
    BootSim::NetBootSimulator sim;
    // Must come before sim.Port() is asked for, as the command line and the expected output both
    // carry that port.
    sim.Start(BootSim::Link::Tcp, kLoopback);
    QTemporaryDir dir;
    const QString firmware = writeFile(dir, "sim52816.sim", 3000);
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const ProgramRun run = runProgram(
        {QStringLiteral("--address"), QString::fromLatin1(kLoopback), QStringLiteral("--port"),
         QString::number(sim.Port()), QStringLiteral("--firmware"), firmware,
         QStringLiteral("--verify"), QStringLiteral("--batch"), QStringLiteral("--log"), log});
    EXPECT_EQ(run.Code, 0) << run.Err;
    // The whole output is this one line. The configuration reads not-used because no --config was
    // given.
    EXPECT_EQ(run.Out, std::string("result=ok firmware=ok config=not-used verify=ok port=") +
                           kLoopback + ":" + std::to_string(sim.Port()) + "\n");
    QFile record(log);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const std::string text = record.readAll().toStdString();
    EXPECT_NE(text.find(std::string("port=") + kLoopback + ":" + std::to_string(sim.Port())),
              std::string::npos)
        << text;
}

// The address is well formed, so the parser lets it through and the run fails at its init stage
// with 3, not with the usage code 2. The port shown is the default 2007.
TEST(TcpProgram, AnAddressThisMachineCannotUseEndsWithCode3AndSendsNothing) {
    QTemporaryDir dir;
    const ProgramRun run = runProgram(
        {QStringLiteral("--address"), QStringLiteral("255.255.255.255"),
         QStringLiteral("--firmware"), writeFile(dir, "f.sim", 100), QStringLiteral("--batch")});
    EXPECT_EQ(run.Code, 3) << run.Err;
    // rfind with position 0 matches only at the start, which leaves the wording after reason=
    // free.
    EXPECT_EQ(run.Out.rfind("result=error stage=init code=3 port=255.255.255.255:2007 reason=", 0),
              0u)
        << run.Out;
}
