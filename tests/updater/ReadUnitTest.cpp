// Reading a unit with each updater, run as the real programs against the simulated converters:
// Ser_52816_Update over a pseudo-terminal, TCP_52816_Update over TCP and Ethernet_Update over UDP
// (the new hardware), on this file's own loopback address. No reading run may send anything but
// read frames. Then the configurator's round trip through what was read, for both generations.
#include "BankFormat.h"
#include "NetBootSimulator.h"
#include "ResultLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>

using BootSim::Fault;
using BootSim::Link;

namespace {

// The Unit class, the {--address} options, the result line's port key and the job file in the
// round trip take the address from here, so simulator and program stay on the same one.
constexpr const char* kLoopback = "127.0.0.25";

enum class Program { Serial, Tcp, Udp };

const char* programName(Program p) {
    return p == Program::Serial ? "serial" : p == Program::Tcp ? "tcp" : "udp";
}

QByteArray fromHex(const char* text) {
    return QByteArray::fromHex(text);
}

// The constructor used here copies the bytes, so the result may outlive the span. That matters
// because callers pass temporaries, such as the encoded default record in Data or the result of a
// simulator's Memory().
QByteArray asBytes(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The pair of iterators selects the vector's range constructor, which converts each char to an
// unsigned byte, so a char of -1 arrives as 0xFF.
std::vector<std::uint8_t> toVector(const QByteArray& bytes) {
    return {bytes.begin(), bytes.end()};
}

// What a unit holds before a run, and the files a verification compares.
struct Data {
    QByteArray firmware;
    // The expected lines of the showList case are what the serial program prints for exactly these
    // bytes. Change the two together.
    QByteArray list = fromHex("04000000c0a80015ffffff0001c0a800011127000c02c701c701");
    // The default record is encoded by the shared bank code, so the showImage case also depends on
    // the defaults: a changed default port or DeviceNet_ID changes the lines expected there.
    QByteArray image = asBytes(Quillon::Encode_Bank_Image(Quillon::Default_Record()));

    Data() {
        // The fixed seed gives the same firmware in each run. The verify cases overwrite offsets
        // 300 and 4999 with 00 and expect a difference there, which only works while the generated
        // bytes at those offsets are not already 00.
        std::mt19937 random(25);
        // The size is tied to the table: the partial reads of 1000 and 300 bytes must fit inside
        // it, and 4999, the last offset, is the one changed in verifyNewFirmwareDiffers.
        firmware.resize(5000);
        for (auto& b : firmware)
            b = char(random());
    }
};

// One simulated unit on the link its program uses, holding the data's firmware and bank file.
class Unit {
public:
    // The net_ pointer has to be set before the two SetMemory calls below, because SetMemory and
    // the other methods choose the simulator by whether net_ is null. The serial_ member exists in
    // a network unit too, but is not started there.
    Unit(Program program, const Data& data) : program_(program) {
        if (program == Program::Serial) {
            serial_.Start();
        } else {
            net_ = std::make_unique<BootSim::NetBootSimulator>(
                program == Program::Udp ? BootSim::kNewHardware : BootSim::kOldHardware);
            net_->Start(program == Program::Udp ? Link::Udp : Link::Tcp, kLoopback);
        }
        SetMemory(FirmwareArea(), data.firmware);
        SetMemory(ConfigArea(), BankFile(data));
    }

    bool NewHardware() const { return program_ == Program::Udp; }
    // The differs_at values in the table are this base plus the changed offset: 0x04000 + 300
    // (0x12C) gives 0x00412C on the old hardware, and 0x08000 + 4999 (0x1387) gives 0x009387 on
    // the new.
    std::uint32_t FirmwareArea() const { return NewHardware() ? 0x08000 : 0x04000; }
    // On the old hardware the area starts where the firmware area ends: 0x04000 + 131072 is
    // 0x24000. The new hardware's 0x68000 is also written out in the round trip's job file and in
    // the last test, so those must change with it.
    std::uint32_t ConfigArea() const { return NewHardware() ? 0x68000 : 0x24000; }
    // Returns a reference into the caller's Data, so the Data object must outlive its use. The
    // same bytes serve as the unit's memory, the {bank} file and the expected result of a read.
    const QByteArray& BankFile(const Data& data) const {
        return NewHardware() ? data.image : data.list;
    }

    void SetMemory(std::uint32_t address, const QByteArray& bytes) {
        const std::vector<std::uint8_t> v = toVector(bytes);
        net_ ? net_->SetMemory(address, v) : serial_.SetMemory(address, v);
    }
    QByteArray Memory(std::uint32_t address, std::uint32_t size) const {
        return asBytes(net_ ? net_->Memory(address, size) : serial_.Memory(address, size));
    }
    void SetProtectionWord(std::uint32_t word) {
        net_ ? net_->SetProtectionWord(word) : serial_.SetProtectionWord(word);
    }
    // No answer at all.
    void Silence() {
        // The network simulator has a switch for this. The serial one gets a fault from the very
        // first frame with a count far above what a run with a few retries sends.
        if (net_)
            net_->SetSilent(true);
        else
            serial_.InjectFault({Fault::Silence, 0, 100000});
    }
    void InjectFault(const BootSim::FaultPlan& plan) {
        net_ ? net_->InjectFault(plan) : serial_.InjectFault(plan);
    }
    // Each frame is text, and the tests look at the two characters at position 8 for the command:
    // 03 for a read, 09 for the request that asks the application for the boot loader.
    std::vector<std::string> Frames() const { return net_ ? net_->Frames() : serial_.Frames(); }

    // The program and the options that name this unit.
    QString ProgramPath() const {
        // The Udp case leaves the switch and shares the return after it, so the function returns a
        // value on each path without a default label, and a compiler can still warn when a new
        // Program value is not handled.
        switch (program_) {
        case Program::Serial:
            return QStringLiteral(UPDATER_TEST_PROGRAM);
        case Program::Tcp:
            return QStringLiteral(TCP_UPDATER_PROGRAM);
        case Program::Udp:
            break;
        }
        return QStringLiteral(ETHERNET_UPDATER);
    }
    // The option --port means different things: the terminal's path for the serial program, and a
    // port number beside --address for the network programs. It returns a new list each time, so
    // callers may append to it directly.
    QStringList Target() const {
        if (!net_)
            return {QStringLiteral("--port"), QString::fromStdString(serial_.SlavePath())};
        return {QStringLiteral("--address"), QString::fromLatin1(kLoopback),
                QStringLiteral("--port"), QString::number(net_->Port())};
    }
    // How the result line names the unit: the terminal, or address:port.
    std::string PortKey() const {
        // Must name the unit as the program prints it, since the tests compare the complete result
        // line with this key in it.
        if (!net_)
            return serial_.SlavePath();
        return std::string(kLoopback) + ":" + std::to_string(net_->Port());
    }
    // Zero stands for a serial unit, which has no port. The round trip uses both port getters only
    // for the new hardware, to fill in the job file.
    std::uint16_t NetPort() const { return net_ ? net_->Port() : 0; }
    std::uint16_t ApplicationPort() const { return net_ ? net_->ApplicationPort() : 0; }

private:
    Program program_;
    BootSim::BootSimulator serial_;
    std::unique_ptr<BootSim::NetBootSimulator> net_;
};

struct Outcome {
    // Stays -1 for a program that crashed or was killed. No case expects that value, so such a run
    // fails the exit code check.
    int code = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects both output channels separately, because the tests
// expect the result line on standard output and explanations on standard error. The test mode
// variable is set for each program, the configurator included.
Outcome runProgram(const QString& program, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SER52816_TEST_MODE"),
               QStringLiteral("1")); // the serial test program
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name)); // reading needs no display
    process.setProcessEnvironment(env);
    process.start(program, args);
    // The wait also collects output, so a program that prints a lot does not block on a full pipe.
    // It returns false as well for a program that could not be started, so that is reported here
    // too. After kill() the second wait lets the process end before the QProcess object is
    // destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A file that cannot be opened gives the same empty result as an empty file. Callers that need the
// difference check for existence first or assert that the bytes are not empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders, which is how the round trip gets its built and shown folders. The
// ASSERT only leaves this function, so a failed write is recorded but the calling test goes on.
// The bytes are flushed when the QFile is destroyed on return.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The file a run is expected to leave at {out}: none, or these bytes.
using ExpectedFile = std::function<std::optional<QByteArray>(const Data&, const Unit&)>;
// No value means that the file must not exist. An empty QByteArray would mean something else: a
// file that exists and holds nothing.
std::optional<QByteArray> noFile(const Data&, const Unit&) {
    return std::nullopt;
}

struct ReadCase {
    const char* name;
    Program program;
    // Runs after the unit has been loaded with its firmware and bank file and before the program
    // starts, so it changes a complete unit rather than building one.
    std::function<void(Unit&, const Data&)> arrange;
    // {out}: the file a read writes; {fw}, {bank}: files holding the unit's own firmware and bank.
    QStringList args;
    // Exit code 2 stands for refused usage and switches the checks: no result line is looked for,
    // standard output must be empty and standard error must not be.
    int exit;
    // Written without the port, which is known only once the simulator runs. The test adds it
    // before comparing.
    QString resultLine;
    // Lines printed before the result line, in this order.
    QStringList lines{};
    // The default demands that nothing is left at {out}, so a failing case that says nothing about
    // files still checks that no partial file was written.
    ExpectedFile file = noFile;
    // Frames the unit may see at most (-1: any number of read frames).
    int maxFrames = -1;
};

// GoogleTest finds this by the argument's namespace and uses it to print the parameter in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name << " (" << programName(c.program) << ")";
}

void nothing(Unit&, const Data&) {}

// Builds the table while the tests are being registered, before any unit exists. The functions
// stored in it run long after this call has returned, so the lambdas capture nothing and get the
// unit and data as arguments.
std::vector<ReadCase> cases() {
    const auto args = [](std::initializer_list<const char*> list) {
        QStringList result;
        for (const char* a : list)
            result << QString::fromUtf8(a);
        return result;
    };
    const auto bank = [](const Data& d, const Unit& u) -> std::optional<QByteArray> {
        return u.BankFile(d);
    };
    // Every read after the protection read is answered without data.
    const auto emptyBlocks = [](Unit& u, const Data&) {
        // The 1 lets the protection read through and the large count covers the repeated requests
        // too, so the program cannot recover by asking again and must end with code 9. In
        // emptyBlockIsAskedForAgain the values 2 and 1 spoil a single later reply instead, and the
        // run must succeed.
        u.InjectFault({Fault::EmptyBlock, 1, 100000});
    };
    const auto erase = [](Unit& u, const Data&) {
        // Covers offset 2047, the byte that imageWithBadChecksum changes, as well as the much
        // shorter list. An area of only FF is reported as config=none with exit code 0 and no
        // file, not as an error.
        u.SetMemory(u.ConfigArea(), QByteArray(2048, char(0xFF)));
    };
    // Only part of the output is listed. The test accepts other lines between these, but these
    // must be there in full and in this order.
    const QStringList oldLines = {
        QStringLiteral("Eth_IP1=192"),  QStringLiteral("Eth_IP2=168"),
        QStringLiteral("Eth_IP3=0"),    QStringLiteral("Eth_IP4=21"),
        QStringLiteral("Eth_SM1=255"),  QStringLiteral("Eth_SM2=255"),
        QStringLiteral("Eth_SM3=255"),  QStringLiteral("Eth_SM4=0"),
        QStringLiteral("Eth_En_Gat=1"),
    };
    const std::vector<ReadCase> table = {
        // The configuration area of each kind.
        {"bankList",
         Program::Serial,
         nothing,
         args({"--read-config", "{out}"}),
         0,
         "result=ok config=read",
         {},
         bank},
        {"bankListOverTcp",
         Program::Tcp,
         nothing,
         args({"--read-config", "{out}"}),
         0,
         "result=ok config=read",
         {},
         bank},
        {"bankImage",
         Program::Udp,
         nothing,
         args({"--read-config", "{out}"}),
         0,
         "result=ok config=read",
         {},
         bank},
        {"erasedList", Program::Serial, erase, args({"--read-config", "{out}"}), 0,
         "result=ok config=none"},
        {"fourByteList", Program::Tcp,
         [](Unit& u, const Data&) {
             // A list of just its first four bytes, followed by erased memory, counts as no
             // configuration, the same as a fully erased area.
             u.SetMemory(u.ConfigArea(), fromHex("04000000") + QByteArray(124, char(0xFF)));
         },
         args({"--read-config", "{out}"}), 0, "result=ok config=none"},
        {"erasedImage", Program::Udp, erase, args({"--read-config", "{out}"}), 0,
         "result=ok config=none"},
        {"imageWithBadChecksum", Program::Udp,
         [](Unit& u, const Data&) { u.SetMemory(u.ConfigArea() + 2047, fromHex("77")); },
         args({"--read-config", "{out}"}), 10,
         "result=error stage=config code=10 reason=verification failed"},
        {"showList", Program::Serial, nothing, args({"--show-config"}), 0, "result=ok config=shown",
         oldLines},
        // The image holds no protocol; its gateway tick is whether it holds a gateway.
        {"showImage",
         Program::Udp,
         nothing,
         args({"--show-config"}),
         0,
         "result=ok config=shown",
         {QStringLiteral("Eth_SM4=0"), QStringLiteral("Eth_En_Gat=0"),
          QStringLiteral("Eth_PORT=10001"), QStringLiteral("DeviceNet_ID=0")}},
        {"showErased", Program::Udp, erase, args({"--show-config"}), 0, "result=ok config=none"},
        // The firmware area, whole or its first bytes.
        {"firmwarePart",
         Program::Serial,
         nothing,
         args({"--read-firmware", "{out}", "--length", "1000"}),
         0,
         "result=ok firmware=read",
         {},
         [](const Data& d, const Unit&) -> std::optional<QByteArray> {
             return d.firmware.left(1000);
         }},
        {"firmwareWhole",
         Program::Tcp,
         nothing,
         args({"--read-firmware", "{out}"}),
         0,
         "result=ok firmware=read",
         {},
         [](const Data&, const Unit& u) -> std::optional<QByteArray> {
             // The expected bytes come from the simulator's memory, since the area reaches far
             // past the 5000 bytes in Data. The size 131072 is also the largest length allowed:
             // lengthTooLarge asks for one byte more and is refused.
             return u.Memory(u.FirmwareArea(), 131072);
         }},
        // A data reply without data is a bad reply: tried again, and never written as data.
        {"emptyBlocksEndTheRead", Program::Serial, emptyBlocks,
         args({"--read-firmware", "{out}", "--length", "4096"}), 9,
         "result=error stage=firmware code=9 reason=transfer failed"},
        {"emptyBlocksEndTheReadOverTcp", Program::Tcp, emptyBlocks,
         args({"--read-firmware", "{out}", "--length", "4096"}), 9,
         "result=error stage=firmware code=9 reason=transfer failed"},
        {"emptyBlocksEndTheReadOverUdp", Program::Udp, emptyBlocks,
         args({"--read-firmware", "{out}", "--length", "4096"}), 9,
         "result=error stage=firmware code=9 reason=transfer failed"},
        {"emptyBlockIsAskedForAgain", Program::Tcp,
         [](Unit& u, const Data&) { u.InjectFault({Fault::EmptyBlock, 2, 1}); },
         args({"--read-firmware", "{out}", "--length", "1000"}), 0, "result=ok firmware=read", {},
         [](const Data& d, const Unit&) -> std::optional<QByteArray> {
             // One reply in the middle of the transfer is empty. The file must still hold all 1000
             // bytes in place, so a program that skipped the empty block or shifted the data after
             // it would fail here.
             return d.firmware.left(1000);
         }},
        {"newFirmwarePart",
         Program::Udp,
         nothing,
         args({"--read-firmware", "{out}", "--length", "300"}),
         0,
         "result=ok firmware=read",
         {},
         [](const Data& d, const Unit&) -> std::optional<QByteArray> {
             return d.firmware.left(300);
         }},
        // Comparing without writing.
        {"verifyEqual", Program::Serial, nothing,
         args({"--verify-only", "--firmware", "{fw}", "--config", "{bank}"}), 0,
         "result=ok firmware=ok config=ok verify=ok"},
        {"verifyFirmwareDiffers", Program::Serial,
         [](Unit& u, const Data&) { u.SetMemory(u.FirmwareArea() + 300, fromHex("00")); },
         args({"--verify-only", "--firmware", "{fw}", "--config", "{bank}"}), 10,
         "result=error stage=firmware code=10 differs_at=0x00412C reason=verification failed"},
        {"verifyConfigDiffersOverTcp", Program::Tcp,
         [](Unit& u, const Data&) { u.SetMemory(u.ConfigArea() + 5, fromHex("00")); },
         args({"--verify-only", "--config", "{bank}"}), 10,
         "result=error stage=config code=10 differs_at=0x024005 reason=verification failed"},
        {"verifyNewEqual", Program::Udp, nothing, args({"--verify-only", "--config", "{bank}"}), 0,
         "result=ok firmware=not-used config=ok verify=ok"},
        {"verifyNewFirmwareDiffers", Program::Udp,
         [](Unit& u, const Data&) { u.SetMemory(u.FirmwareArea() + 4999, fromHex("00")); },
         args({"--verify-only", "--firmware", "{fw}"}), 10,
         "result=error stage=firmware code=10 differs_at=0x009387 reason=verification failed"},
        // Errors: nothing beyond the protection block is read from a protected unit.
        {"protected",
         Program::Serial,
         [](Unit& u, const Data&) { u.SetProtectionWord(0x12345678); },
         args({"--read-config", "{out}"}),
         7,
         "result=error stage=init code=7 reason=device protected",
         {},
         noFile,
         1},
        {"protectedNew",
         Program::Udp,
         [](Unit& u, const Data&) { u.SetProtectionWord(0x52816A5A); },
         args({"--show-config"}),
         7,
         "result=error stage=init code=7 reason=device protected",
         {},
         noFile,
         1},
        {"familyProtectionPasses",
         Program::Udp,
         [](Unit& u, const Data&) { u.SetProtectionWord(0x5A3); },
         args({"--read-config", "{out}"}),
         0,
         "result=ok config=read",
         {},
         bank},
        {"noAnswer", Program::Serial, [](Unit& u, const Data&) { u.Silence(); },
         args({"--read-config", "{out}", "--retries", "2"}), 6,
         "result=error stage=init code=6 reason=no answer from the device"},
        {"noAnswerNew", Program::Udp, [](Unit& u, const Data&) { u.Silence(); },
         args({"--show-config"}), 6,
         "result=error stage=init code=6 reason=no answer from the device"},
        // Refused before anything is asked of the unit.
        {"fileNotWritable",
         Program::Serial,
         nothing,
         args({"--read-config", "{dir}/no such folder/bank.bin"}),
         8,
         "result=error stage=init code=8 reason=file missing, unreadable, empty or too large",
         {},
         noFile,
         0},
        {"fileIsAFolder",
         Program::Udp,
         nothing,
         args({"--read-firmware", "{dir}"}),
         8,
         "result=error stage=init code=8 reason=file missing, unreadable, empty or too large",
         {},
         noFile,
         0},
        // A FIFO, or a link to a device, keeps what it is: never replaced by a regular file.
        {"fileIsAFifo",
         Program::Tcp,
         nothing,
         args({"--read-config", "{dir}/fifo"}),
         8,
         "result=error stage=init code=8 reason=file missing, unreadable, empty or too large",
         {},
         noFile,
         0},
        {"fileIsALinkToADevice",
         Program::Serial,
         nothing,
         args({"--read-firmware", "{dir}/null-link", "--length", "128"}),
         8,
         "result=error stage=init code=8 reason=file missing, unreadable, empty or too large",
         {},
         noFile,
         0},
        {"verifyFileMissing",
         Program::Tcp,
         nothing,
         args({"--verify-only", "--firmware", "{dir}/missing.sim"}),
         8,
         "result=error stage=firmware code=8 reason=file missing, unreadable, empty or too large",
         {},
         noFile,
         0},
        {"lengthTooLarge",
         Program::Serial,
         nothing,
         args({"--read-firmware", "{out}", "--length", "131073"}),
         2,
         "",
         {},
         noFile,
         0},
        {"lengthZero",
         Program::Udp,
         nothing,
         args({"--read-firmware", "{out}", "--length", "0"}),
         2,
         "",
         {},
         noFile,
         0},
        {"lengthNegative",
         Program::Tcp,
         nothing,
         args({"--read-firmware", "{out}", "--length", "-128"}),
         2,
         "",
         {},
         noFile,
         0},
        {"readMixedWithWrite",
         Program::Serial,
         nothing,
         args({"--read-config", "{out}", "--firmware", "{fw}"}),
         2,
         "",
         {},
         noFile,
         0},
        {"showMixedWithVerify",
         Program::Udp,
         nothing,
         args({"--show-config", "--config", "{bank}"}),
         2,
         "",
         {},
         noFile,
         0},
    };
    return table;
}

// Holds no state: each case builds its own Data, Unit and temporary folder, so the cases do not
// depend on their order.
class ReadingRuns : public ::testing::TestWithParam<ReadCase> {};

} // namespace

// Arranges a unit and a folder, runs the real program, then checks the exit code, the output, the
// frames the unit saw and the files left behind. The exit code is checked first and ends the case,
// since the later checks choose what to expect by it.
TEST_P(ReadingRuns, ReadOnlyAndEndAsTheTableSays) {
    const ReadCase& c = GetParam();
    const Data data;
    Unit unit(c.program, data);
    c.arrange(unit, data);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("read/unit.bin"));
    // The folder must exist beforehand, because a missing one is an error of its own, tested by
    // fileNotWritable. Keeping {out} apart from the input files lets the last check count just
    // what the program left.
    QDir().mkpath(dir.filePath(QStringLiteral("read")));
    writeFile(dir.filePath(QStringLiteral("fw.sim")), data.firmware);
    writeFile(dir.filePath(QStringLiteral("bank file")), unit.BankFile(data));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    const QString nullLink = dir.filePath(QStringLiteral("null-link"));
    // The FIFO and the link are made for each case, not only the two that name them, so the checks
    // at the end can run without knowing the case.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), nullLink));
    QStringList args = unit.Target();
    // Loops over copies, as the table entry is const. Placeholders are replaced inside an
    // argument, so {dir}/fifo becomes a path in this case's folder, and a path with a space stays
    // one argument.
    for (QString arg : c.args) {
        arg.replace(QStringLiteral("{out}"), out);
        arg.replace(QStringLiteral("{fw}"), dir.filePath(QStringLiteral("fw.sim")));
        arg.replace(QStringLiteral("{bank}"), dir.filePath(QStringLiteral("bank file")));
        arg.replace(QStringLiteral("{dir}"), dir.path());
        args << arg;
    }
    const Outcome r = runProgram(unit.ProgramPath(), args);
    ASSERT_EQ(r.code, c.exit) << r.out.toStdString() << r.err.toStdString();
    if (c.exit != 2) {
        QStringList printed = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(printed.isEmpty()) << r.err.toStdString();
        // Taking the last line out leaves only the lines before the result in the list for the
        // checks below. It also proves that nothing is printed after the result line.
        EXPECT_EQ(printed.takeLast().toStdString(),
                  UpdaterTest::withPort(c.resultLine.toStdString(), unit.PortKey()))
            << r.err.toStdString();
        // Each search starts from the previous match, which enforces the order. A match must be a
        // whole line, so Eth_SM4=0 is not satisfied by a longer line that contains it.
        qsizetype at = 0;
        for (const QString& line : c.lines) {
            at = printed.indexOf(line, at);
            EXPECT_GE(at, 0) << line.toStdString() << " in order in:\n" << r.out.toStdString();
        }
        // A case that lists no lines expects the result line to be the only output.
        if (c.lines.isEmpty())
            EXPECT_TRUE(printed.isEmpty()) << r.out.toStdString();
    } else {
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(r.err.isEmpty()) << "bad usage is explained";
    }
    // Nothing but reads reached the unit, and no more of them than allowed.
    const std::vector<std::string> frames = unit.Frames();
    for (const std::string& frame : frames)
        EXPECT_EQ(frame.substr(8, 2), "03") << frame.substr(0, 16);
    // A limit of 1 leaves room for the protection read alone, and 0 proves that the run was
    // refused before the unit was asked anything.
    if (c.maxFrames >= 0)
        EXPECT_LE(int(frames.size()), c.maxFrames);
    const std::optional<QByteArray> expected = c.file(data, unit);
    // Checks both directions: a file that should be there and one that should not. Comparing as
    // hex below keeps a failure message readable.
    EXPECT_EQ(QFileInfo::exists(out), expected.has_value());
    if (expected)
        EXPECT_EQ(readFile(out).toHex(), expected->toHex());
    // A program that writes a temporary file and renames it over the target would turn the FIFO or
    // the link into a regular file. These two checks would show that even if the exit code were
    // right.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile()) << "still a FIFO";
    EXPECT_TRUE(QFileInfo(nullLink).isSymLink());
    // Only the file asked for is left in its folder: no temporary file.
    EXPECT_LE(QDir(dir.filePath(QStringLiteral("read"))).entryList(QDir::Files).size(), 1);
}

// The case name becomes the end of the test's name, as in
// Reading/ReadingRuns.ReadOnlyAndEndAsTheTableSays/bankList, so names in the table must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reading, ReadingRuns, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.name);
                         });

// Build the bank files, write one into a unit with its updater, read it back, import it into a
// new configuration and build that: the bytes are the same. The same with --show-config handed
// to --build-bank --set over a configuration whose gateway is set the other way. Both hardware
// generations, the gateway on and off.
TEST(ReadingRoundTrip, BuildFlashReadImportBuildGivesTheSameBytes) {
    // The dialog's defaults with the gateway ticked or not.
    const auto parameterFile = [](bool gateway) {
        // Four values here are replaced by --set in the first build: Eth_IP4 15 by 21,
        // DeviceNet_ID 20 by 12, Eth_GAT3 0 by 7 and Eth_PORT 10001 by 9999. A later step that
        // lost one of them and fell back to these values would therefore build different bytes.
        return QByteArray("<Par_Gen><Select_Device>1</Select_Device><Eth_IP1>192</Eth_IP1>"
                          "<Eth_IP2>168</Eth_IP2><Eth_IP3>0</Eth_IP3><Eth_IP4>15</Eth_IP4>"
                          "<Eth_SM1>255</Eth_SM1><Eth_SM2>255</Eth_SM2><Eth_SM3>255</Eth_SM3>"
                          "<Eth_SM4>0</Eth_SM4><Eth_En_Gat>") +
               (gateway ? "1" : "0") +
               "</Eth_En_Gat><Eth_GAT1>192</Eth_GAT1><Eth_GAT2>168</Eth_GAT2>"
               "<Eth_GAT3>0</Eth_GAT3><Eth_GAT4>1</Eth_GAT4><Eth_PORT>10001</Eth_PORT>"
               "<Eth_PROTO>0</Eth_PROTO><DeviceNet_ID>20</DeviceNet_ID>"
               "<DeviceNet_Baud>2</DeviceNet_Baud><DeviceNet_NB_IN>455</DeviceNet_NB_IN>"
               "<DeviceNet_NB_OUT>455</DeviceNet_NB_OUT></Par_Gen>";
    };
    const QString configurator = QStringLiteral(QUILLON_CONFIGURATOR);
    const struct {
        Program program;
        bool gateway; // on in the unit, off in the configuration --show-config is built over
    } cases[] = {
        {Program::Serial, false},
        {Program::Serial, true},
        {Program::Udp, false},
        {Program::Udp, true},
    };
    for (const auto& [program, gateway] : cases) {
        SCOPED_TRACE(std::string(programName(program)) +
                     (gateway ? " gateway on" : " gateway off"));
        const Data data;
        Unit unit(program, data);
        // Erases the bank file that the Unit constructor stored, so the bytes found later can only
        // come from the updater's write.
        unit.SetMemory(unit.ConfigArea(), QByteArray(2048, char(0xFF)));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString bankName =
            QLatin1String(unit.NewHardware() ? "/bin/bank_k.bin" : "/bin/bank.bin");

        writeFile(dir.filePath(QStringLiteral("built/ParGen.xml")), parameterFile(gateway));
        Outcome r = runProgram(
            configurator, {QStringLiteral("--build-bank"), dir.filePath(QStringLiteral("built")),
                           QStringLiteral("--set"), QStringLiteral("Eth_IP4=21"),
                           QStringLiteral("--set"), QStringLiteral("DeviceNet_ID=12"),
                           QStringLiteral("--set"), QStringLiteral("Eth_GAT3=7"),
                           QStringLiteral("--set"), QStringLiteral("Eth_PORT=9999")});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QString built = dir.filePath(QStringLiteral("built")) + bankName;
        const QByteArray builtBytes = readFile(built);
        // Needed because a missing file reads as empty: without it, two missing files would
        // compare as equal further down.
        ASSERT_FALSE(builtBytes.isEmpty());

        // Flash it with the updater of its generation.
        if (unit.NewHardware()) {
            // For the write, the new hardware's program takes address, ports, file and start
            // address from a job file instead of the Target() options. The chained arg() calls
            // fill %1 to %4 in order, so they must stay address, application port, boot port,
            // file. The path is escaped because it becomes XML text.
            const QString job = dir.filePath(QStringLiteral("Ethernet_Update.xml"));
            writeFile(job, QStringLiteral(
                               "<Ethernet_Update><Version>1000</Version><Title>t</Title>"
                               "<IP_Address_Dev>%1</IP_Address_Dev><Application_Port>%2"
                               "</Application_Port><Boot_Port>%3</Boot_Port><Address_Protection>"
                               "0x78000</Address_Protection><Protections><Protection>0x5A3"
                               "</Protection></Protections><Operations><Operation>"
                               "<Ope_Protection_Enabled/><Ope_GoToBoot_Before>0</Ope_GoToBoot_"
                               "Before><Ope_GoToApp_Before>0</Ope_GoToApp_Before><Ope_IP_Address/>"
                               "<Ope_Port/><Ope_Erase_Memory>0</Ope_Erase_Memory><Ope_FileName>%4"
                               "</Ope_FileName><Ope_Start_Address>0x68000</Ope_Start_Address>"
                               "<Ope_Memory_Type>0</Ope_Memory_Type><Ope_Bank_Type>2</Ope_Bank_"
                               "Type><Ope_Read_Back>1</Ope_Read_Back><Ope_Write_CSS>0</Ope_Write_"
                               "CSS><Ope_Address_CSS>0x50100</Ope_Address_CSS><Ope_Command_CSS>"
                               "0x0B</Ope_Command_CSS><Ope_GoToApp_After>0</Ope_GoToApp_After>"
                               "</Operation></Operations></Ethernet_Update>")
                               .arg(QString::fromLatin1(kLoopback))
                               .arg(unit.ApplicationPort())
                               .arg(unit.NetPort())
                               .arg(built.toHtmlEscaped())
                               .toUtf8());
            r = runProgram(unit.ProgramPath(),
                           {QStringLiteral("--job"), job, QStringLiteral("--batch")});
        } else {
            r = runProgram(unit.ProgramPath(),
                           unit.Target() + QStringList{QStringLiteral("--config"), built,
                                                       QStringLiteral("--batch")});
        }
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        // Compares the simulator's own memory with the built file before anything is read back, so
        // a failure after this point lies in reading, importing or building and not in the write.
        ASSERT_EQ(unit.Memory(unit.ConfigArea(), std::uint32_t(builtBytes.size())).toHex(),
                  builtBytes.toHex());

        // Read it, import it, build again.
        const QString read = dir.filePath(QStringLiteral("read.bin"));
        r = runProgram(unit.ProgramPath(), unit.Target()
                                               << QStringLiteral("--read-config") << read);
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(readFile(read).toHex(), builtBytes.toHex());
        const QString imported = dir.filePath(QStringLiteral("imported"));
        r = runProgram(configurator,
                       {QStringLiteral("--import-bank"), read, QStringLiteral("--into"), imported});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // No --set this time: every value must come from the imported bank, or the rebuilt bytes
        // differ from the first build.
        r = runProgram(configurator, {QStringLiteral("--build-bank"), imported});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(readFile(imported + bankName).toHex(), builtBytes.toHex());

        // What --show-config prints, handed to --build-bank --set.
        r = runProgram(unit.ProgramPath(), unit.Target() << QStringLiteral("--show-config"));
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Removes the result line, so that what remains is only NAME=value lines, which can be
        // handed to --set unchanged.
        ASSERT_EQ(lines.takeLast().toStdString(), "result=ok config=shown port=" + unit.PortKey());
        // Starts from the template with the opposite gateway setting and without the four changed
        // values. The build can only match if the printed lines carry the gateway tick and those
        // values.
        writeFile(dir.filePath(QStringLiteral("shown/ParGen.xml")), parameterFile(!gateway));
        QStringList build{QStringLiteral("--build-bank"), dir.filePath(QStringLiteral("shown"))};
        for (const QString& line : lines)
            build << QStringLiteral("--set") << line;
        r = runProgram(configurator, build);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(readFile(dir.filePath(QStringLiteral("shown")) + bankName).toHex(),
                  builtBytes.toHex());
    }
}

// A unit of the new hardware that runs its application answers nothing on its boot port: a
// reading run says it may be running its application and points to --boot; with --boot the run
// sends 09 to the application's port 10000, waits for the boot loader and reads. Its own address,
// since port 10000 is fixed.
TEST(ReadingFromTheApplication, BootAsksTheApplicationForTheBootLoader) {
    // This test uses the simulator directly instead of Unit, which binds the shared address and
    // has no way to start in application mode.
    constexpr const char* kAddress = "127.0.34.2";
    const Data data;
    struct Case {
        const char* name;
        bool boot;
        // The time the boot loader takes to appear after the request. 300 ms is well within the
        // program's 5 s wait, and 20000 ms is far beyond it, so the last case must give up with
        // code 6.
        int bootDelayMs;
        int exit;
        // Only the start of the result line is compared, as a reason and the port may follow. A
        // null message means that standard error is not checked.
        const char* resultStart;
        const char* message;
    } const cases[] = {
        {"without --boot", false, 0, 6, "result=error stage=init code=6",
         "may be running its application: --boot"},
        {"with --boot", true, 300, 0, "result=ok config=shown", nullptr},
        {"with --boot, no boot loader in 5 s", true, 20000, 6, "result=error stage=init code=6",
         "nor did its boot loader start within 5 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootSim::NetBootSimulator unit(BootSim::kNewHardware);
        unit.Start(Link::Udp, kAddress, 0, 10000);
        // Only the bank image is loaded, since --show-config does not need the firmware.
        unit.SetMemory(0x68000, toVector(data.image));
        unit.SetApplicationMode(std::chrono::milliseconds(c.bootDelayMs));
        unit.SetRunningApplication(true);
        // The boot port is asked from the running simulator, while the application's port is not
        // passed at all: the program has to know it by itself.
        QStringList args = {QStringLiteral("--address"), QString::fromLatin1(kAddress),
                            QStringLiteral("--port"), QString::number(unit.Port()),
                            QStringLiteral("--show-config")};
        if (c.boot)
            args << QStringLiteral("--boot");
        const Outcome r = runProgram(QStringLiteral(ETHERNET_UPDATER), args);
        EXPECT_EQ(r.code, c.exit) << r.err.toStdString();
        const QStringList printed = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(printed.isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(printed.last().startsWith(QLatin1String(c.resultStart)))
            << printed.last().toStdString();
        if (c.message)
            EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        const std::vector<std::string> app = unit.ApplicationFrames();
        // Without --boot the application must not be disturbed, so it may see no frame at all.
        // With it, exactly one request is allowed, even when the boot loader never starts in time.
        // The ASSERT also protects the front() call below from an empty list.
        ASSERT_EQ(app.size(), c.boot ? 1u : 0u);
        if (c.boot)
            EXPECT_EQ(app.front().substr(8, 2), "09");
        // Frames to the boot port are recorded apart from the application's, so the 09 does not
        // appear here and reads remain the only command allowed.
        for (const std::string& frame : unit.Frames())
            EXPECT_EQ(frame.substr(8, 2), "03") << "a reading run only reads";
    }
}
