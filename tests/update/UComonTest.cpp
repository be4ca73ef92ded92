#include "update/UComon.h"

#include "support/DeviceFolder.h"
#include "support/QtPrinters.h"
#include "support/SysfsTree.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace Quillon;

namespace {

// Sentinel placed in every part before a split, so an untouched part can be told from one that was
// set to an empty string.
const QString kKept = QStringLiteral("kept");

struct SplitCase {
    const char* text;
    bool ok;
    std::array<const char*, 4> parts; // nullptr: the part keeps its earlier text
};

} // namespace

// The parts are filled even when the address is refused, so each row gives both the result and the
// text left behind. Only the first three dots divide: "1.2.3.4.5" leaves "4.5" as the fourth part,
// which is refused. An empty middle part is stored as empty, as in "192.168..88", whereas "192."
// stores just the first part and leaves the other three alone.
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
        // Filled afresh for each row, otherwise text from the previous address could pass for a
        // kept part.
        std::array<QString, 4> parts{kKept, kKept, kKept, kKept};
        EXPECT_EQ(Split_IP_Address(QString::fromLatin1(c.text), parts), c.ok) << c.text;
        for (std::size_t i = 0; i < 4; ++i) {
            const QString expected = c.parts[i] ? QString::fromLatin1(c.parts[i]) : kKept;
            EXPECT_EQ(parts[i], expected) << c.text << " part " << i + 1;
        }
    }
}

// The table has three blocks of 32 numbers, each counting its devices from zero: 33 is ttyUSB0
// because 33 - 33 = 0, and 96 is ttyACM31 because 96 - 65 = 31. The rows test both ends of each
// block and the first number outside on either side.
TEST(ComPorts, NumbersMapToTheFixedDeviceTable) {
    const std::pair<int, const char*> cases[] = {
        {1, "ttyS0"},    {32, "ttyS31"},   {33, "ttyUSB0"}, {64, "ttyUSB31"},
        {65, "ttyACM0"}, {96, "ttyACM31"}, {0, nullptr},    {97, nullptr}};
    for (const auto& [number, name] : cases) {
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
    dev.addPort(QStringLiteral("ttyUSB0")); // COM33, held by another program
    dev.hold(QStringLiteral("ttyUSB0"));
    dev.addPort(QStringLiteral("ttyS40"));      // outside the table
    dev.addDangling(QStringLiteral("ttyACM1")); // COM66, gone
    const PortSource source{dev.path()};

    EXPECT_EQ(Probe_COM_Port(3, source), PortProbe::Free);
    EXPECT_EQ(Probe_COM_Port(33, source), PortProbe::Busy);
    EXPECT_EQ(Probe_COM_Port(66, source), PortProbe::Absent);
    // A busy port is still listed; an absent one is not. The dangling ttyACM1 has a valid number,
    // 66, but nothing to open, and ttyS40 has no number at all.
    EXPECT_EQ(List_COM_Ports(dev.path()), QStringList({QStringLiteral("3"), QStringLiteral("33")}));

    // The probe leaves the free port free for the updater.
    dev.hold(QStringLiteral("ttyS2"));
    // The same port was Free before the hold, so the changed answer comes from the hold alone.
    EXPECT_EQ(Probe_COM_Port(3, source), PortProbe::Busy);
}

TEST(ComPorts, AMachineWithoutPortsGivesAnEmptyList) {
    QTemporaryDir empty;
    EXPECT_TRUE(List_COM_Ports(empty.path()).isEmpty());
}

// Zero stands for a successful open. The two permission errors share one result, and EIO counts as
// Absent just like a missing node or device.
TEST(ComPorts, OpenErrorsMeanAbsentNoPermissionOrBusy) {
    const std::pair<int, PortProbe> cases[] = {
        {0, PortProbe::Free},
        {EACCES, PortProbe::NoPermission},
        {EPERM, PortProbe::NoPermission},
        {EBUSY, PortProbe::Busy},
        {ENOENT, PortProbe::Absent},
        {ENXIO, PortProbe::Absent},
        {ENODEV, PortProbe::Absent},
        {EIO, PortProbe::Absent},
    };
    for (const auto& [error, probe] : cases)
        EXPECT_EQ(Port_Probe_From_Error(error), probe) << std::strerror(error);
}

// Five ports cover the combinations: a platform port, a port unknown to sysfs, and USB adapters
// with full, empty and blank-padded texts. Missing details come back as empty strings and do not
// drop the port from the list.
TEST(ComPorts, DetailsNameTheDeviceAndTheUsbAdapterAndTheAccess) {
    QuillonTest::DeviceFolder dev;
    QuillonTest::SysfsTree sys;
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyUSB1", "ttyACM1"})
        dev.addPort(QString::fromLatin1(name));
    sys.addPlatformTty(QStringLiteral("ttyS0"));
    sys.addUsbTty(QStringLiteral("ttyUSB0"), QStringLiteral("1-2"), "FT232R USB UART", "A1B2C3");
    sys.addUsbTty(QStringLiteral("ttyUSB1"), QStringLiteral("1-4.1"), "", "");
    // The blanks around the product text must be gone in the result, which is expected as
    // "Converter Boot".
    sys.addUsbTty(QStringLiteral("ttyACM1"), QStringLiteral("1-3"), " Converter Boot ", "");
    // ttyS1 has no sysfs entry at all.
    PortSource source{dev.path(), sys.root()};
    // Replaces the open attempt with one that returns an errno value, so two ports can be refused
    // without changing rights or holding them. The other ports still go through the real
    // Open_Port_Probe.
    source.probe = [&](const QString& path) {
        if (path.endsWith(QStringLiteral("/ttyACM1")))
            return EACCES;
        if (path.endsWith(QStringLiteral("/ttyS1")))
            return EBUSY;
        return Open_Port_Probe(path);
    };

    const std::vector<ComPortInfo> ports = List_COM_Port_Details(source);
    struct Expected {
        int number;
        const char* device;
        const char* product;
        const char* serial;
        PortProbe access;
    };
    const Expected expected[] = {
        {1, "ttyS0", "", "", PortProbe::Free},
        {2, "ttyS1", "", "", PortProbe::Busy},
        {33, "ttyUSB0", "FT232R USB UART", "A1B2C3", PortProbe::Free},
        {34, "ttyUSB1", "", "", PortProbe::Free},
        {66, "ttyACM1", "Converter Boot", "", PortProbe::NoPermission},
    };
    // Stops the test on a size mismatch, because the loop indexes expected by the positions in
    // ports and a longer list would read past its end.
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(ports[i].number, e.number);
        EXPECT_EQ(ports[i].devicePath, dev.entry(QString::fromLatin1(e.device)));
        EXPECT_EQ(ports[i].product, QString::fromLatin1(e.product)) << e.device;
        EXPECT_EQ(ports[i].serial, QString::fromLatin1(e.serial)) << e.device;
        EXPECT_EQ(ports[i].access, e.access) << e.device;
    }
}

TEST(ComPorts, ASysfsLinkLeadingOutOfTheRootGivesNoDetails) {
    QuillonTest::SysfsTree sys;
    QuillonTest::SysfsTree elsewhere;
    elsewhere.addUsbTty(QStringLiteral("ttyUSB0"), QStringLiteral("1-2"), "Outside", "X");
    // No tty was added to this tree, so the parent folder of the link has to be created first.
    ASSERT_TRUE(QDir(sys.root()).mkpath(QStringLiteral("class/tty")));
    ASSERT_TRUE(QFile::link(elsewhere.root() + QStringLiteral("/class/tty/ttyUSB0"),
                            sys.root() + QStringLiteral("/class/tty/ttyUSB0")));
    EXPECT_EQ(Usb_Adapter_Details(sys.root(), QStringLiteral("ttyUSB0")),
              std::make_pair(QString(), QString()));
    // Reading the same entry through its own root succeeds, which shows that the empty result
    // above comes from the link leaving the root and not from a badly built tree.
    EXPECT_EQ(Usb_Adapter_Details(elsewhere.root(), QStringLiteral("ttyUSB0")),
              std::make_pair(QStringLiteral("Outside"), QStringLiteral("X")));
}

// Root opens every device whatever its mode, so only another user shows a refused port: a copy
// of a small listing program, in a folder that user may enter, run without root's rights.
TEST(ComPorts, AnUnprivilegedUserSeesRefusedPortsMarked) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to another user";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Mode 0755: others may read and enter or execute, but only the owner may write.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(folder.path(), open));
    const QString program = folder.filePath(QStringLiteral("list_com_ports"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_LIST_COM_PORTS), program));
    ASSERT_TRUE(QFile::setPermissions(program, open));

    QuillonTest::DeviceFolder dev; // its pseudo-terminals belong to root, mode 0620
    // Without entry rights on the folder itself, both ports would be refused and the free one
    // could not be told apart.
    ASSERT_TRUE(QFile::setPermissions(dev.path(), open));
    dev.addPort(QStringLiteral("ttyUSB0"));
    dev.addPort(QStringLiteral("ttyS4"));
    // The entry is a symbolic link to the pseudo-terminal, so the target's mode is changed, to
    // 0606. User 65534 falls under "other" there and may read and write, while ttyUSB0 keeps a
    // mode that gives others nothing.
    ASSERT_TRUE(QFile::setPermissions(QFileInfo(dev.entry(QStringLiteral("ttyS4"))).symLinkTarget(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                          QFile::WriteOther));

    QProcess run;
    // Clearing the supplementary groups matters as much as changing the ids: a group kept from
    // root could still grant access to a port.
    run.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
               QStringLiteral("--clear-groups"), program, dev.path(), QStringLiteral("/sys")});
    // Also false when setpriv cannot be started, in which case the exit code and output below
    // would mean nothing.
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // The lines follow the COM number, not the order of creation: ttyS4 is COM5 and comes before
    // ttyUSB0, which is COM33.
    EXPECT_EQ(QString::fromLocal8Bit(run.readAllStandardOutput()),
              QStringLiteral("COM5\t%1\tfree\nCOM33\t%2\tno permission\n")
                  .arg(dev.entry(QStringLiteral("ttyS4")), dev.entry(QStringLiteral("ttyUSB0"))));
}

// A backslash before a closing quote does not escape it, so a quoted Windows folder ending in a
// backslash still ends at its quote. Quotes inside a word join on to it, ab"c d"e giving the
// single argument "abc de", and an empty pair of quotes yields an empty argument.
TEST(SplitCommandLine, BlanksSeparateQuotesGroupBackslashesStay) {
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

// Gives each test its own temporary folder, removed with the fixture, for scripts and the files
// they write.
class StartProgramTest : public ::testing::Test {
protected:
    // A script started directly by the system through its first line.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        // Closing flushes the body to disk, and Linux can refuse to execute a file that is still
        // open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // A missing file reads as empty, so a script that wrote nothing shows up as a failed
    // comparison in the caller.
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

    // Exists but has no execute permission, unlike the first case where there is no file at all.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    start = Start_Program(plain.fileName(), QString(), false);
    EXPECT_EQ(start.outcome, StartOutcome::NotStarted);
    EXPECT_EQ(start.pid, 0);
}

TEST_F(StartProgramTest, WaitsForTheProgramWhichGetsTheSplitArgumentsAndTheCurrentFolder) {
    const QString program =
        script(QStringLiteral("two seconds"),
               "sleep 2\n"
               "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.args\"\n"
               "exit 3\n");
    // The current folder belongs to the whole test process, so it is put back before any check on
    // the result.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The unquoted $HOME;touch${IFS}x holds no blank and must arrive as one literal argument. A
    // shell in between would expand it and run touch, leaving a file x in the current folder.
    const ProgramStart start = Start_Program(
        program, QStringLiteral(R"(one "two words" $HOME;touch${IFS}x `id` "/p q/bin/")"), false);
    QDir::setCurrent(previous);

    EXPECT_EQ(start.outcome, StartOutcome::Ended);
    EXPECT_EQ(start.exitCode, 3);
    EXPECT_EQ(start.exitSignal, 0);
    // Written after the pause, so present only when Start_Program waited for the end.
    EXPECT_EQ(read(QStringLiteral("two seconds.args")),
              QFileInfo(dir.path()).canonicalFilePath().toUtf8() +
                  "\none\ntwo words\n$HOME;touch${IFS}x\n`id`\n/p q/bin/\n");
    // The absence of x confirms that no shell interpreted the argument line.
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
    EXPECT_EQ(read(QStringLiteral("where.args")),
              QFileInfo(folder).canonicalFilePath().toUtf8() + "\n");

    // The program itself exists and just ran, so the failure is due to the missing working folder
    // alone.
    const ProgramStart nowhere = Start_Program(program, QString(), false, kStartProgramLimit,
                                               dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(nowhere.outcome, StartOutcome::NotStarted);
    EXPECT_FALSE(nowhere.error.isEmpty());
}

TEST_F(StartProgramTest, LeavesALongProgramRunningAfterTheLimitAndReapsItLater) {
    // With exec, sleep replaces the shell and keeps its process id, so the signal sent to
    // start.pid later ends the sleep itself and leaves no child behind.
    const QString program = script(QStringLiteral("long"), "exec sleep 60\n");
    const ProgramStart start =
        Start_Program(program, QString(), false, std::chrono::milliseconds(300));
    ASSERT_EQ(start.outcome, StartOutcome::StillRunning);
    // Must hold before the kill calls below: a pid of 0 would address the test's own process
    // group.
    ASSERT_GT(start.pid, 0);
    const QString proc = QStringLiteral("/proc/%1").arg(start.pid);
    EXPECT_TRUE(QFileInfo::exists(proc));
    // Signal 0 delivers nothing and only checks that the process can be signalled.
    EXPECT_EQ(::kill(start.pid, 0), 0);

    ::kill(start.pid, SIGTERM);
    // Once it ends nothing of it stays behind: no zombie waits for a parent.
    bool gone = false;
    // An ended process keeps its /proc entry until its parent collects it, so the entry vanishing
    // proves the reaping. The wait is at most about 5 seconds, 500 rounds of 10 ms.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !QFileInfo::exists(proc);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

// An exit code and a signal are reported apart, with the code 0 when a signal ended the program.
// Exit code 255 must still count as a normal end, not as a failed start.
TEST_F(StartProgramTest, TellsHowTheProgramEnded) {
    const struct {
        const char* body;
        int code;
        int signal;
    } cases[] = {{"exit 0\n", 0, 0},
                 {"exit 7\n", 7, 0},
                 {"exit 255\n", 255, 0},
                 {"kill -TERM $$\n", 0, SIGTERM},
                 {"kill -KILL $$\n", 0, SIGKILL}};
    for (const auto& c : cases) {
        // Each round rewrites the same script file; opening it for writing only truncates the
        // previous body.
        const ProgramStart start =
            Start_Program(script(QStringLiteral("ends"), c.body), QString(), false);
        EXPECT_EQ(start.outcome, StartOutcome::Ended) << c.body;
        EXPECT_EQ(start.exitCode, c.code) << c.body;
        EXPECT_EQ(start.exitSignal, c.signal) << c.body;
    }
}
