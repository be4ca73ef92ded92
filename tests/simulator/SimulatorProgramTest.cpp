// Runs quillon-simulator as a user does: its help, a serial flash through its announced terminal
// with the shipped Ser_52816_Update, a TCP flash with TCP_52816_Update, the memory file between
// runs and its dump, and a clean end on SIGTERM.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// The code stays -1 unless a program ended by itself, which keeps a crash or a kill apart from the
// exit codes the tests expect.
struct ProgramRun {
    int code = -1;
    QString out, err;
};

// The runtime folder of the user's own session is removed first, so a simulator under test does
// not announce itself there. It gets a folder when the caller names one and otherwise runs with
// the variable unset. The offscreen platform lets Qt programs start without a display.
QProcessEnvironment environment(const QString& runtime = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

// Runs a program to its end and collects both outputs. One that has not finished after 60 seconds
// is killed and recorded as a failure; the helper still returns, with code -1 for the killed
// program, so the caller's own checks also run.
ProgramRun run(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "did not end: " << program.toStdString();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// A running simulator; its first line says where it listens.
class Simulator {
public:
    // Blocks until the simulator has written a whole first line, because the tests need the port
    // or terminal named in it before they can start a client. If the process ends, or 10 seconds
    // pass without output, the loop stops and the line may be empty; value() then finds nothing,
    // which the callers' assertions report.
    Simulator(const QStringList& args, const QString& runtime = {}) {
        process_.setProcessEnvironment(environment(runtime));
        process_.start(QStringLiteral(SIMULATOR_PROGRAM), args);
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        where_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    // Needed when an ASSERT leaves a test before terminate() was called, or when terminate() gave
    // up waiting. After a normal end the process is no longer running and nothing happens here.
    ~Simulator() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // The value of `key` in the first line.
    QString value(const QString& key) const {
        // The key must stand at the start of the line or after a space, so "port" does not match
        // the end of a longer key. The value runs to the next white space. A key that is absent
        // gives an empty string, which the tests use to check that a simulator was not announced.
        const auto match =
            QRegularExpression(QStringLiteral("(?:^| )%1=(\\S+)").arg(key)).match(where_);
        return match.captured(1);
    }
    QString where() const { return where_; }
    // What it wrote on stderr so far.
    QString errors() {
        // Reading empties the process's buffer, so the text is gathered in errors_ and a later
        // call still returns what an earlier one read. The short wait lets output that is on its
        // way arrive.
        process_.waitForReadyRead(100);
        errors_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return errors_;
    }
    // Ends it with SIGTERM; its exit code.
    int terminate() {
        // A simulator that died of the signal would count as a crash and give -1, as would one
        // still running after 10 seconds. An exit code of 0 therefore shows that it handled
        // SIGTERM and ended by itself.
        process_.terminate();
        if (!process_.waitForFinished(10000))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
    QString where_;
    QString errors_;
};

// The bytes differ from run to run, so the tests compute the expected size and hash from the
// returned array instead of writing them down.
QByteArray randomFirmware(int size) {
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = char(QRandomGenerator::global()->bounded(0, 255)); // never FF: its end is its last byte
    return bytes;
}

// The file is closed when the function returns, so its bytes are written out before another
// program opens it. Returning the path lets a call stand inside an initialiser or argument list.
// EXPECT is used because ASSERT cannot return from a function that has a result.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Lower-case hexadecimal, the form in which the simulator's dump prints the hash, since the two
// are compared as text.
QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The bank list of the dialog's defaults.
const QByteArray kBankList =
    QByteArray::fromHex("04000000c0a8000fffffff0000c0a800011127001402c701c701");

} // namespace

TEST(SimulatorProgram, HelpNamesEveryOptionAndExitCodes) {
    const ProgramRun help = run(QStringLiteral(SIMULATOR_PROGRAM), {QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.err.isEmpty());
    // The placeholders are part of the searched text, so renaming ADDRESS or FILE in the help
    // fails this test as well.
    for (const char* option :
         {"--serial", "--tcp", "--udp", "--address ADDRESS", "--port NUMBER", "--hardware old|new",
          "--protection WORD", "--pace BITS", "--fault KIND", "--loss PERCENT", "--memory FILE",
          "--dump", "--version", "Exit status"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
    const ProgramRun version =
        run(QStringLiteral(SIMULATOR_PROGRAM), {QStringLiteral("--version")});
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("quillon-simulator ")))
        << version.out.toStdString();
    // A usage error ends with code 2, leaves standard output empty and repeats the refused value
    // on standard error.
    const ProgramRun refused =
        run(QStringLiteral(SIMULATOR_PROGRAM),
            {QStringLiteral("--tcp"), QStringLiteral("--address"), QStringLiteral("192.168.0.88")});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_TRUE(refused.err.contains(QStringLiteral("192.168.0.88")));
}

TEST(SimulatorProgram, SerialFlashThroughTheAnnouncedTerminalIsKeptInTheMemoryFile) {
    QTemporaryDir work;
    // Neither the runtime folder nor the memory file exists yet; the simulator has to make both.
    const QString runtime = work.filePath(QStringLiteral("runtime"));
    const QString memory = work.filePath(QStringLiteral("sim.mem"));
    // 300 blocks of 128 bytes are 38400 bytes, or 0x9600. Starting at 0x4000 they end at 0xD5FF,
    // the range expected in the dump below.
    const QByteArray firmware = randomFirmware(128 * 300);
    const QString firmwareFile = writeFile(work.filePath(QStringLiteral("fw.sim")), firmware);
    const QString bankFile = writeFile(work.filePath(QStringLiteral("bank.bin")), kBankList);
    {
        // The block ends this simulator before the dump runs, so the second process reads a memory
        // file that nobody is still writing.
        Simulator sim({QStringLiteral("--memory"), memory}, runtime);
        const QString terminal = sim.value(QStringLiteral("port"));
        ASSERT_TRUE(terminal.startsWith(QStringLiteral("/dev/pts/"))) << sim.where().toStdString();
        EXPECT_EQ(sim.value(QStringLiteral("announced")), QStringLiteral("SIM1"));
        // The announcement is a file named after the announced name in lower case, SIM1 becoming
        // sim1, in a quillon folder below the runtime folder.
        const QString announcement = runtime + QStringLiteral("/quillon/sim1");
        QFile file(announcement);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The line break is part of the match, so a terminal ending in 1 is not mistaken for one
        // ending in 12.
        EXPECT_TRUE(file.readAll().contains(("terminal=" + terminal + "\n").toLocal8Bit()));

        const ProgramRun flash =
            run(QStringLiteral(UPDATER_PROGRAM),
                {QStringLiteral("--batch"), QStringLiteral("--port"), terminal,
                 QStringLiteral("--firmware"), firmwareFile, QStringLiteral("--config"), bankFile,
                 QStringLiteral("--verify")});
        EXPECT_EQ(flash.code, 0) << flash.err.toStdString();
        EXPECT_TRUE(flash.out.startsWith(QStringLiteral("result=ok"))) << flash.out.toStdString();
        EXPECT_EQ(sim.terminate(), 0);
        // Checked after terminate(), because the announcement is to disappear with the simulator;
        // one left behind would list a terminal that no longer exists.
        EXPECT_FALSE(QFile::exists(announcement));
    }
    const ProgramRun dump = run(QStringLiteral(SIMULATOR_PROGRAM),
                                {QStringLiteral("--memory"), memory, QStringLiteral("--dump")});
    EXPECT_EQ(dump.code, 0) << dump.err.toStdString();
    EXPECT_TRUE(dump.out.contains(QStringLiteral("hardware old  262144 bytes\n")));
    EXPECT_TRUE(dump.out.contains(QStringLiteral("data 0x004000..0x00D5FF  38400 bytes\n")))
        << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains(
        QStringLiteral("firmware 38400 bytes  sha256 %1\n").arg(sha256(firmware))))
        << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains(QStringLiteral("configuration bank list, 26 bytes\n")))
        << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains(QStringLiteral("  Eth_IP4=")));

    // The next run starts from the memory kept (a fresh one would be written at its start).
    Simulator again({QStringLiteral("--memory"), memory}, runtime);
    // Getting the same name again shows that the first simulator gave it up when it ended.
    EXPECT_EQ(again.value(QStringLiteral("announced")), QStringLiteral("SIM1"));
    EXPECT_EQ(again.terminate(), 0);
    // The whole dump is compared, so a second run that erased or changed the kept memory would
    // show up here.
    EXPECT_EQ(run(QStringLiteral(SIMULATOR_PROGRAM),
                  {QStringLiteral("--memory"), memory, QStringLiteral("--dump")})
                  .out,
              dump.out);
}

// The same round trip over TCP: flash with verification, end the simulator, then compare the dump
// with the firmware sent. The sequence matters, as the dump is taken from the file after the
// simulator has ended.
TEST(SimulatorProgram, TcpFlashOnLoopback) {
    QTemporaryDir work;
    const QString memory = work.filePath(QStringLiteral("tcp.mem"));
    const QByteArray firmware = randomFirmware(128 * 40);
    const QString firmwareFile = writeFile(work.filePath(QStringLiteral("fw.sim")), firmware);
    Simulator sim({QStringLiteral("--tcp"), QStringLiteral("--address"),
                   QStringLiteral("127.0.0.27"), QStringLiteral("--port"), QStringLiteral("0"),
                   QStringLiteral("--memory"), memory});
    // Port 0 asks the system for a free port, so the number is known only from the simulator's
    // first line and is passed on to the updater.
    const QString port = sim.value(QStringLiteral("port"));
    ASSERT_EQ(sim.value(QStringLiteral("link")), QStringLiteral("tcp"))
        << sim.where().toStdString();
    EXPECT_EQ(sim.value(QStringLiteral("address")), QStringLiteral("127.0.0.27"));
    EXPECT_TRUE(sim.value(QStringLiteral("announced")).isEmpty());
    const ProgramRun flash =
        run(QStringLiteral(TCP_UPDATER_PROGRAM),
            {QStringLiteral("--batch"), QStringLiteral("--address"), QStringLiteral("127.0.0.27"),
             QStringLiteral("--port"), port, QStringLiteral("--firmware"), firmwareFile,
             QStringLiteral("--verify")});
    EXPECT_EQ(flash.code, 0) << flash.err.toStdString();
    EXPECT_EQ(sim.terminate(), 0);
    const ProgramRun dump = run(QStringLiteral(SIMULATOR_PROGRAM),
                                {QStringLiteral("--memory"), memory, QStringLiteral("--dump")});
    EXPECT_TRUE(
        dump.out.contains(QStringLiteral("firmware 5120 bytes  sha256 %1\n").arg(sha256(firmware))))
        << dump.out.toStdString();
    // The updater was given no --config, so the dump must report that no configuration was
    // written.
    EXPECT_TRUE(dump.out.contains(QStringLiteral("configuration none\n")));
}

TEST(SimulatorProgram, RefusesAMemoryFileOfTheOtherHardwareOrSize) {
    QTemporaryDir work;
    // 0x40000 bytes is the memory size of the old hardware and 0xFF the value of erased memory.
    // The UDP simulator is the new hardware and must refuse this file, with exit code 1 rather
    // than the 2 of a usage error.
    const QString old =
        writeFile(work.filePath(QStringLiteral("old.mem")), QByteArray(0x40000, '\xFF'));
    const ProgramRun other =
        run(QStringLiteral(SIMULATOR_PROGRAM),
            {QStringLiteral("--udp"), QStringLiteral("--address"), QStringLiteral("127.0.0.27"),
             QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--application-port"),
             QStringLiteral("0"), QStringLiteral("--memory"), old});
    EXPECT_EQ(other.code, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("other hardware"))) << other.err.toStdString();
    // 1000 bytes fits neither memory size, and the message has to name the size found.
    const QString odd = writeFile(work.filePath(QStringLiteral("odd.mem")), QByteArray(1000, '\0'));
    const ProgramRun dump = run(QStringLiteral(SIMULATOR_PROGRAM),
                                {QStringLiteral("--memory"), odd, QStringLiteral("--dump")});
    EXPECT_EQ(dump.code, 1);
    EXPECT_TRUE(dump.err.contains(QStringLiteral("1000 bytes"))) << dump.err.toStdString();
    // This is the file refused above; it still reads as blank old memory, so the refusal wrote no
    // firmware or configuration into it.
    const ProgramRun fresh = run(QStringLiteral(SIMULATOR_PROGRAM),
                                 {QStringLiteral("--memory"), old, QStringLiteral("--dump")});
    EXPECT_TRUE(fresh.out.contains(QStringLiteral("data none")));
    EXPECT_TRUE(fresh.out.contains(QStringLiteral("firmware none")));
    EXPECT_TRUE(fresh.out.contains(QStringLiteral("configuration none")));
    const QString erasedNew =
        writeFile(work.filePath(QStringLiteral("new.mem")), QByteArray(0x80000, '\xFF'));
    // No option names the hardware, so the dump has to tell it from the file's size: 0x80000 bytes
    // is the new one, although the serial default is the old.
    const ProgramRun newDump =
        run(QStringLiteral(SIMULATOR_PROGRAM),
            {QStringLiteral("--memory"), erasedNew, QStringLiteral("--dump")});
    EXPECT_TRUE(newDump.out.contains(QStringLiteral("hardware new")));
    EXPECT_TRUE(newDump.out.contains(QStringLiteral("configuration none")))
        << newDump.out.toStdString();
}

// --count: one line a device on consecutive addresses, one memory file a device in the folder
// that --memory names, each kept when the simulator ends.
TEST(SimulatorProgram, CountServesDevicesOnConsecutiveAddressesEachWithItsMemory) {
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("fleet"));
    // The process is handled directly because the Simulator class keeps just the first line, and
    // here each of the three devices writes one.
    QProcess sim;
    sim.setProcessEnvironment(environment());
    sim.start(QStringLiteral(SIMULATOR_PROGRAM),
              {QStringLiteral("--udp"), QStringLiteral("--count"), QStringLiteral("3"),
               QStringLiteral("--address"), QStringLiteral("127.0.34.30"), QStringLiteral("--port"),
               QStringLiteral("0"), QStringLiteral("--application-port"), QStringLiteral("0"),
               QStringLiteral("--memory"), folder});
    QStringList lines;
    // One wait can bring several lines at once, so the inner loop takes all that are complete
    // before waiting again. The outer loop ends with three lines, or when 10 seconds pass without
    // output or the process ends.
    while (lines.size() < 3 && sim.waitForReadyRead(10000))
        while (sim.canReadLine())
            lines << QString::fromLocal8Bit(sim.readLine()).trimmed();
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    // The last part of the address counts up from 30, giving 30, 31 and 32 in the order of the
    // lines. The ports are left open, since the system picks them.
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(lines[n].startsWith(
            QStringLiteral("link=udp address=127.0.34.%1 port=").arg(30 + n)))
            << lines[n].toStdString();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);
    // Each memory file is named after its device's address. A file that does not exist has size 0,
    // so the comparison with 0x80000 also checks that it was made.
    for (int n = 0; n < 3; ++n) {
        const QString file = QStringLiteral("%1/127.0.34.%2.mem").arg(folder).arg(30 + n);
        EXPECT_EQ(QFileInfo(file).size(), 0x80000) << file.toStdString();
    }
}

// Without a runtime folder, or with one that others may write into, the simulator cannot be
// announced: it says so and names the --port to use instead.
TEST(SimulatorProgram, SaysWhenItCannotBeAnnouncedAndWhatToUseInstead) {
    QTemporaryDir work;
    const QString open = work.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open + QStringLiteral("/quillon")));
    // Qt's permission flags use hexadecimal digits for owner, user, group and others, so 0x7777 is
    // not an octal mode. The permissions are set explicitly because the process's umask may have
    // taken write access from the new folder.
    QFile::setPermissions(open + QStringLiteral("/quillon"),
                          QFileDevice::Permissions(0x7777)); // rwx for everyone
    const struct {
        const char* name;
        QString runtime;
        const char* why;
    } cases[] = {
        {"noRuntimeFolder", {}, "(no XDG_RUNTIME_DIR)"},
        {"folderOthersMayWrite", open, "mode 0700"},
    };
    for (const auto& c : cases) {
        Simulator sim({}, c.runtime);
        const QString terminal = sim.value(QStringLiteral("port"));
        ASSERT_TRUE(terminal.startsWith(QStringLiteral("/dev/pts/"))) << c.name;
        EXPECT_TRUE(sim.value(QStringLiteral("announced")).isEmpty()) << c.name;
        // The simulator is ended before its errors are read, so that all it had to say has been
        // written by then. The exit code of 0 also shows that failing to be announced does not
        // stop it from serving.
        EXPECT_EQ(sim.terminate(), 0);
        const QString errors = sim.errors();
        EXPECT_TRUE(errors.contains(QLatin1String(c.why))) << c.name << ": " << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("the configurator will not list it; give the "
                                                   "updater --port %1 instead")
                                        .arg(terminal)))
            << c.name << ": " << errors.toStdString();
    }
}

// An updater killed outright (SIGKILL) in the middle of its write leaves the terminal in
// exclusive mode; the simulator sees that no one holds the terminal any more, clears the mode,
// and the next run succeeds.
TEST(SimulatorProgram, AKilledClientLeavesTheTerminalUsable) {
    // 400 blocks of 128 bytes are 51200 bytes, or 409600 bits. At the pace of 115200 bits a second
    // used below they take over 3 seconds, which leaves time to kill the updater while it is still
    // writing.
    QTemporaryDir work;
    const QString firmwareFile =
        writeFile(work.filePath(QStringLiteral("fw.sim")), randomFirmware(128 * 400));
    Simulator sim({QStringLiteral("--pace"), QStringLiteral("115200")});
    const QString terminal = sim.value(QStringLiteral("port"));
    ASSERT_TRUE(terminal.startsWith(QStringLiteral("/dev/pts/"))) << sim.where().toStdString();
    QProcess client;
    client.setProcessEnvironment(environment());
    // The updater reports progress on standard error, and waitForReadyRead() watches the selected
    // channel; without this line it would wait for standard output.
    client.setReadChannel(QProcess::StandardError);
    client.start(QStringLiteral(UPDATER_PROGRAM),
                 {QStringLiteral("--batch"), QStringLiteral("--port"), terminal,
                  QStringLiteral("--firmware"), firmwareFile});
    // The text is gathered over several reads because the message may arrive in pieces.
    QByteArray progress;
    while (!progress.contains("Write in Progress") && client.waitForReadyRead(10000))
        progress += client.readAllStandardError();
    ASSERT_TRUE(progress.contains("Write in Progress")) << progress.toStdString();
    // The updater gets no chance to clear exclusive mode after this signal. Waiting for its end
    // makes sure its descriptor is closed before the terminal is looked at.
    client.kill();
    client.waitForFinished();

    // Root is not stopped by exclusive mode, so the mode itself is looked at.
    const auto exclusive = [&terminal] {
        // Opens the terminal anew for each look and closes it again, because a descriptor kept
        // open would itself hold the terminal and keep the simulator from clearing the mode. For a
        // user other than root the open fails while the mode is set; the result then stays -1,
        // which the loop below also takes as not yet cleared.
        const int fd = ::open(QFile::encodeName(terminal).constData(), O_RDWR | O_NOCTTY);
        int mode = -1;
        ::ioctl(fd, TIOCGEXCL, &mode);
        ::close(fd);
        return mode;
    };
    // The simulator clears the mode in its own time, so the test looks again every 50 ms for up to
    // 10 seconds instead of relying on one fixed delay.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (exclusive() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(exclusive(), 0) << "the killed client's exclusive mode is still set";
    // 1024 bytes are enough to show that the same terminal takes a complete flash again, and they
    // pass quickly at the simulator's slow pace.
    const QString small =
        writeFile(work.filePath(QStringLiteral("small.sim")), randomFirmware(128 * 8));
    const ProgramRun next = run(QStringLiteral(UPDATER_PROGRAM),
                                {QStringLiteral("--batch"), QStringLiteral("--port"), terminal,
                                 QStringLiteral("--firmware"), small});
    EXPECT_EQ(next.code, 0) << next.err.toStdString();
    EXPECT_EQ(sim.terminate(), 0);
}
