// Runs the real Ser_52816_Update (offscreen, test mode) against the simulator.
#include "UpdateScenarios.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace UpdaterTest;

namespace {

struct ProgramRun {
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QString Out, Err;
};

ProgramRun runProgram(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SER52816_TEST_MODE"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(UPDATER_PROGRAM), args);
    ProgramRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "program did not end";
    }
    run.ExitCode = process.exitCode();
    run.Status = process.exitStatus();
    run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

class ProgramScenarios : public ::testing::TestWithParam<Scenario> {};

} // namespace

TEST_P(ProgramScenarios, EndsWithTheOutcomesExitCodeAfterShowingIt) {
    const Scenario& s = GetParam();
    Bench bench;
    s.Arrange(bench);
    const ProgramRun run = runProgram(toQt(bench.Args(s.Tokens)));
    EXPECT_EQ(run.Status, QProcess::NormalExit);
    EXPECT_EQ(run.ExitCode, s.Exit);
    EXPECT_TRUE(run.Out.contains(QStringLiteral("INIT=%1\n").arg(QLatin1String(s.Init))))
        << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("FIRMWARE=%1\n").arg(QLatin1String(s.Firmware))))
        << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("PROJECT=%1\n").arg(QLatin1String(s.Project))))
        << run.Out.toStdString();
    bench.ExpectAreas(s.FirmwareArea, s.ProjectArea);
    EXPECT_EQ(bench.LeftoverReadBacks(), 0);
    // The port was released: another program can take it now (a vanished pty cannot be opened).
    if (bench.Port == QString::fromStdString(bench.sim.SlavePath()) &&
        std::string_view(s.Name) != "deviceVanishesMidWrite") {
        const int fd = ::open(bench.sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramScenarios, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Program, WithoutAWriteFlagReportsTheErrorAndTouchesNothing) {
    Bench bench;
    const ProgramRun run = runProgram(toQt(bench.Args(tokens("NO", "FR", "NO", "PR"))));
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Error!!! No update must do into device.")));
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_EQ(bench.sim.FrameCount(), 0u);
}
