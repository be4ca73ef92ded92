/*
 * Exercises the helpers around starting an updater: splitting an IP address, mapping COM numbers
 * to device files and probing them, splitting a command line, and running a program with a time
 * limit. The text functions are driven by tables. The port tests work on a folder passed in place
 * of the system's device folder, and the start tests write small shell scripts whose output files
 * show which arguments and folder arrived.
 */
#include "shell/UComon.h"

#include "support/DeviceFolder.h"
#include "support/QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace Quillon;

namespace {

// Put into the parts before each call, so that a part never assigned can be told from one set to
// an empty text.
const QString kKept = QStringLiteral("kept");

struct SplitCase {
    const char* text;
    bool ok;
    std::array<const char*, 4> parts; // nullptr: the part keeps its earlier text
};

} // namespace

TEST(SplitIpAddress, SucceedsOrFailsAndSetsThePartsFoundSoFar) {
    const SplitCase cases[] = {
        {"192.168.0.88", true, {"192", "168", "0", "88"}},
        {" 192 . 168.0. 88 ", true, {"192", "168", "0", "88"}},
        {"\t10.0.0.1\r\n", true, {"10", "0", "0", "1"}},
        {"255.255.255.255", true, {"255", "255", "255", "255"}},
        {"+1.2.3.4", true, {"+1", "2", "3", "4"}},
        {"192.168..88", false, {"192", "168", "", "88"}},
        {"192.168.0.x", false, {"192", "168", "0", "x"}},
        {"-1.0.0.0", false, {"-1", "0", "0", "0"}},
        {"10.0.0.256", false, {"10", "0", "0", "256"}},
        {"1.2.3.4.5", false, {"1", "2", "3", "4.5"}},
        {"0x10.0.0.1", false, {"0x10", "0", "0", "1"}},
        {"99999999999.0.0.1", false, {"99999999999", "0", "0", "1"}},
        {"192.168.0", false, {"192", "168", nullptr, nullptr}},
        {"192.", false, {"192", nullptr, nullptr, nullptr}},
        {"192168088", false, {nullptr, nullptr, nullptr, nullptr}},
        {"", false, {nullptr, nullptr, nullptr, nullptr}},
    };
    for (const SplitCase& c : cases) {
        std::array<QString, 4> parts{kKept, kKept, kKept, kKept};
        EXPECT_EQ(Split_IP_Address(QString::fromLatin1(c.text), parts), c.ok) << c.text;
        for (std::size_t i = 0; i < 4; ++i) {
            const QString expected = c.parts[i] ? QString::fromLatin1(c.parts[i]) : kKept;
            EXPECT_EQ(parts[i], expected) << c.text << " part " << i + 1;
        }
    }
}

// Three blocks of 32 names: 1 to 32 are ttyS, 33 to 64 ttyUSB and 65 to 96 ttyACM. The suffix
// counts from 0 within its block, so 64 gives 64 - 33 = 31, ttyUSB31.
TEST(ComPorts, NumbersMapToTheFixedDeviceTable) {
    const std::pair<int, const char*> cases[] = {
        {1, "ttyS0"},    {32, "ttyS31"},   {33, "ttyUSB0"}, {64, "ttyUSB31"},
        {65, "ttyACM0"}, {96, "ttyACM31"}, {0, nullptr},    {97, nullptr}};
    for (const auto& [number, name] : cases) {
        // value_or below turns a missing name into a failed comparison instead of an access to an
        // empty optional.
        const std::optional<QString> device = Com_Device_Name(number);
        if (name)
            EXPECT_EQ(device.value_or(QString()), QString::fromLatin1(name)) << number;
        else
            EXPECT_FALSE(device.has_value()) << number;
    }
}

TEST(ComPorts, ListsFreeAndBusyPortsAndSkipsAbsentOnes) {
    QuillonTest::DeviceFolder dev;
    dev.addPort(QStringLiteral("ttyS2"));   // COM3, free
    dev.addPort(QStringLiteral("ttyUSB0")); // COM33, held by another user
    dev.hold(QStringLiteral("ttyUSB0"));
    dev.addPort(QStringLiteral("ttyS40"));      // outside the table
    dev.addDangling(QStringLiteral("ttyACM1")); // COM66, gone

    EXPECT_EQ(Probe_COM_Port(3, dev.path()), PortProbe::Free);
    EXPECT_EQ(Probe_COM_Port(33, dev.path()), PortProbe::Busy);
    EXPECT_EQ(Probe_COM_Port(66, dev.path()), PortProbe::Absent);
    // A busy port is listed like a free one. The list holds the COM numbers as text, not the
    // device names.
    EXPECT_EQ(List_COM_Ports(dev.path()), QStringList({QStringLiteral("3"), QStringLiteral("33")}));

    // The probe leaves the free port free for the updater.
    dev.hold(QStringLiteral("ttyS2"));
    EXPECT_EQ(Probe_COM_Port(3, dev.path()), PortProbe::Busy);
}

TEST(ComPorts, AMachineWithoutPortsGivesAnEmptyList) {
    QTemporaryDir empty;
    EXPECT_TRUE(List_COM_Ports(empty.path()).isEmpty());
}

TEST(SplitCommandLine, BlanksSeparateQuotesGroupBackslashesStay) {
    // Quotes group without being kept and may begin inside a word, so ab"c d"e is the single
    // argument abc de. A backslash before a quote does not escape it, which lets a quoted folder
    // end in a backslash. An empty pair of quotes still counts as an argument, while an empty line
    // has none.
    const std::pair<const char*, QStringList> cases[] = {
        {R"(\\.\COM3 FW FR PW PR "/a b/MASTER/sim52816.sim" "/a b/PROJECTS/P 1/bin/")",
         {R"(\\.\COM3)", "FW", "FR", "PW", "PR", "/a b/MASTER/sim52816.sim",
          "/a b/PROJECTS/P 1/bin/"}},
        {R"("C:\Conf\PROJECTS\Plant1\bin\" next)", {R"(C:\Conf\PROJECTS\Plant1\bin\)", "next"}},
        {"  a \t  b  ", {"a", "b"}},
        {R"(ab"c d"e)", {"abc de"}},
        {R"("" x)", {"", "x"}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Split_Command_Line(QString::fromLatin1(text)), expected) << text;
}

class StartProgramTest : public ::testing::Test {
protected:
    // A script started directly by the system through its first line.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        // Closing writes out the buffered bytes and ends the write access. Linux refuses to run a
        // file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QByteArray read(const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(StartProgramTest, AMissingOrUnrunnableProgramIsReported) {
    ProgramStart start = Start_Program(dir.filePath(QStringLiteral("missing")), QString(), false);
    EXPECT_EQ(start.outcome, StartOutcome::NotStarted);
    EXPECT_FALSE(start.error.isEmpty());

    // This file exists but has no execute permission, so the start must fail just as for a missing
    // one.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    start = Start_Program(plain.fileName(), QString(), false);
    EXPECT_EQ(start.outcome, StartOutcome::NotStarted);
    EXPECT_EQ(start.pid, 0);
}

TEST_F(StartProgramTest, WaitsForTheProgramWhichGetsTheSplitArgumentsAndTheCurrentFolder) {
    // The blank in the program's own name checks that the path is not split as the arguments are.
    // The output goes next to the script, whose path is $0. The exit code 3 must still give Ended,
    // since only the end of the program is reported here.
    const QString program =
        script(QStringLiteral("two seconds"),
               "sleep 2\n"
               "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.args\"\n"
               "exit 3\n");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // No shell may see these arguments. If one did, the part after the semicolon would create a
    // file x in the current folder, which the last check looks for.
    const ProgramStart start = Start_Program(
        program, QStringLiteral(R"(one "two words" $HOME;touch${IFS}x `id` "/p q/bin/")"), false);
    // Restored before the checks, because the temporary folder is deleted with the fixture and the
    // process must not stay inside it.
    QDir::setCurrent(previous);

    EXPECT_EQ(start.outcome, StartOutcome::Ended);
    // Written after the pause, so present only when Start_Program waited for the end.
    EXPECT_EQ(read(QStringLiteral("two seconds.args")),
              QFileInfo(dir.path()).canonicalFilePath().toUtf8() +
                  "\none\ntwo words\n$HOME;touch${IFS}x\n`id`\n/p q/bin/\n");
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x"))));
}

TEST_F(StartProgramTest, StartsTheProgramInTheFolderItIsGiven) {
    const QString program = script(QStringLiteral("where"), "pwd > \"$0.args\"\n");
    QDir(dir.path()).mkdir(QStringLiteral("data folder"));
    const QString folder = dir.filePath(QStringLiteral("data folder"));
    const QString previous = QDir::currentPath();
    const ProgramStart start = Start_Program(program, QString(), false, kStartProgramLimit, folder);
    EXPECT_EQ(QDir::currentPath(), previous); // the configurator's own folder stays
    EXPECT_EQ(start.outcome, StartOutcome::Ended);
    // The expected path is canonical because pwd gives the resolved one when the temporary folder
    // lies behind a symbolic link.
    EXPECT_EQ(read(QStringLiteral("where.args")),
              QFileInfo(folder).canonicalFilePath().toUtf8() + "\n");

    // A working folder that does not exist must stop the start, not let the program run somewhere
    // else.
    const ProgramStart nowhere = Start_Program(program, QString(), false, kStartProgramLimit,
                                               dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(nowhere.outcome, StartOutcome::NotStarted);
    EXPECT_FALSE(nowhere.error.isEmpty());
}

TEST_F(StartProgramTest, LeavesALongProgramRunningAfterTheLimitAndReapsItLater) {
    // exec replaces the shell with sleep, so the pid returned is that of sleep itself and the
    // signal below ends it without leaving a child behind.
    const QString program = script(QStringLiteral("long"), "exec sleep 60\n");
    const ProgramStart start =
        Start_Program(program, QString(), false, std::chrono::milliseconds(300));
    ASSERT_EQ(start.outcome, StartOutcome::StillRunning);
    // Must stop the test on failure: kill with pid 0 would signal the test's own process group.
    ASSERT_GT(start.pid, 0);
    const QString proc = QStringLiteral("/proc/%1").arg(start.pid);
    EXPECT_TRUE(QFileInfo::exists(proc));
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(start.pid, 0), 0);

    ::kill(start.pid, SIGTERM);
    // Once it ends nothing of it stays behind: no zombie waits for a parent.
    bool gone = false;
    // Waits at most 500 times 10 ms, about five seconds. A zombie keeps its /proc entry until its
    // parent collects it, so the entry vanishing proves that the process was reaped.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !QFileInfo::exists(proc);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}
