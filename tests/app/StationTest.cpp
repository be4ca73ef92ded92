// The production station against simulated converters on pseudo-terminals, paced like the line:
// one thread a port, each unit its own bank list, a record line for every unit.
#include "BankFormat.h"
#include "BootSimulator.h"
#include "ExitCodes.h"
#include "app/StationCommand.h"
#include "app/StationUnits.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Quillon;
using namespace std::chrono_literals;

namespace {

constexpr int kLineRate = 115200;
// Where the tests read a device's bank list back. The recorded config_sha256 is compared with a
// hash over exactly kBankListSize bytes from here, so both constants must match what the station
// writes.
constexpr std::uint32_t kConfigurationAddress = 0x024000;
constexpr std::uint32_t kBankListSize = 26;

// What one call of Run_Station leaves behind: out takes the single result line, err the messages
// for the operator.
struct StationRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Each test gets its own temporary folder with a configuration, a firmware file, a units file and
// the path of a record, all named by arguments(). A test starts its simulators, calls run() and
// then compares the record's lines with the memory of the devices.
class Station : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("Plant"));
        // The fixture's file selects device 1, which the station refuses for serial ports (see the
        // newHardwareConfiguration case below), so the value is set to 0 before the file is
        // written.
        QByteArray oldHardware = QuillonTest::kDialogDefaultsFile;
        oldHardware.replace("<Select_Device>1<", "<Select_Device>0<");
        writeFile(QStringLiteral("Plant/ParGen.xml"), oldHardware);
        writeFirmware(2048);
        // The empty DeviceNet_ID cell of A-3 is deliberate: that unit has to get the
        // configuration's value, 20, while the other two bring their own.
        writeUnits("unit,Eth_IP4,DeviceNet_ID\nA-1,21,5\nA-2,22,6\nA-3,23,\n");
    }

    // Starts n paced simulated devices.
    void startDevices(int n) {
        // New devices are appended, so a second call continues the numbering: after one call with
        // 1, the next device is devices[1].
        for (int i = 0; i < n; ++i) {
            devices.push_back(std::make_unique<BootSim::BootSimulator>());
            devices.back()->SetPacing(kLineRate);
            devices.back()->Start();
        }
    }

    void writeFirmware(int size) {
        firmware.resize(size);
        // The bytes run 3, 10, 17, 24 and so on, and no value comes twice within 256 bytes, so
        // swapped or shifted neighbours show up in a comparison. The same size gives the same
        // bytes again, on which the resume test relies. The member firmware keeps a copy as the
        // expected content.
        for (int i = 0; i < size; ++i)
            firmware[i] = char((i * 7 + 3) & 0xFF);
        writeFile(QStringLiteral("firmware.bin"), firmware);
    }
    void writeUnits(const QByteArray& text) { writeFile(QStringLiteral("units.csv"), text); }
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(dir.filePath(name));
        // WriteOnly empties an existing file, so calling this again replaces the content. A failed
        // ASSERT leaves just this helper; the calling test goes on, marked as failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Every option is followed directly by its value. The refusal test depends on that when it
    // finds an option and replaces the entry after it.
    QStringList arguments(const QStringList& ports, const QStringList& more = {}) const {
        return QStringList{
                   QStringLiteral("--station"),  dir.filePath(QStringLiteral("Plant")),
                   QStringLiteral("--units"),    dir.filePath(QStringLiteral("units.csv")),
                   QStringLiteral("--ports"),    ports.join(QLatin1Char(',')),
                   QStringLiteral("--firmware"), dir.filePath(QStringLiteral("firmware.bin")),
                   QStringLiteral("--record"),   recordPath()} +
               more;
    }
    QStringList devicePorts() const {
        QStringList ports;
        // The order is that of devices, so ports[i] belongs to devices[i].
        for (const auto& device : devices)
            ports.append(QString::fromStdString(device->SlavePath()));
        return ports;
    }
    QString recordPath() const { return dir.filePath(QStringLiteral("record.jsonl")); }

    // Waiting times of a few hundred milliseconds at most keep the failure tests short. Terminal
    // is off, so progress comes as plain lines and the tests can search err for whole messages.
    static StationSetup shortSetup() {
        StationSetup setup;
        setup.Timing.Sequence = {10ms, 10ms};
        setup.Timing.Limits.AckSilence = 300ms;
        setup.Timing.Limits.DataReply = 200ms;
        setup.Timing.ProbePause = 50ms;
        setup.Terminal = false;
        return setup;
    }

    // Some tests call this from a second thread. The streams are local to the call, and the
    // fixture's members are only read, so two stations can run side by side.
    StationRun run(const QStringList& args) const {
        std::ostringstream out, err;
        const int code = Run_Station(args, shortSetup(), out, err);
        return {code, out.str(), err.str()};
    }

    // The record's lines, each parsed; a line that is not an object fails the test.
    std::vector<QJsonObject> recordLines() const {
        QFile file(recordPath());
        // No record file yet counts as an empty record. The removal test polls on this while it
        // waits for the first line, and the refusal test uses it to show that nothing was
        // recorded.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray text = file.readAll();
        // This also holds while a station is still running, because the removal test reads the
        // record during the run: a line has to appear together with its line end.
        EXPECT_TRUE(text.isEmpty() || text.endsWith('\n')) << "the record ends inside a line";
        std::vector<QJsonObject> lines;
        for (const QByteArray& line : text.split('\n')) {
            // Splitting after the final line end leaves one empty piece, which is no line.
            if (line.isEmpty())
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(line);
            EXPECT_TRUE(document.isObject()) << line.toStdString();
            lines.push_back(document.object());
        }
        return lines;
    }

    BootSim::BootSimulator& deviceOn(const QString& port) const {
        for (const auto& device : devices)
            if (QString::fromStdString(device->SlavePath()) == port)
                return *device;
        // An exception and not a null pointer, since the callers use the returned reference at
        // once; gtest reports it as a failure of the test.
        throw std::runtime_error("no device on " + port.toStdString());
    }

    // The parameter `key` as the device's bank list holds it.
    static std::string bankValue(const BootSim::BootSimulator& device, const std::string& key) {
        // The value comes from the simulator's memory and not from the station's own report. A key
        // the bank list lacks gives an empty string, which differs from any value the tests
        // expect.
        const std::vector<std::uint8_t> bank = device.Memory(kConfigurationAddress, kBankListSize);
        const DecodedBank decoded = Decode_Bank_List(bank);
        EXPECT_TRUE(decoded.ok()) << decoded.error;
        for (const BankParameter& parameter : decoded.parameters)
            if (parameter.key == key)
                return parameter.value;
        return {};
    }

    // Lower-case hex digits, the form in which the record holds its hashes.
    static QString sha256(const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    // Declared first and therefore destroyed last: the simulators are gone before their folder is
    // removed.
    QTemporaryDir dir;
    QByteArray firmware;
    std::vector<std::unique_ptr<BootSim::BootSimulator>> devices;
};

// Each unit's expected values: its row of the units file over the configuration's.
const std::map<QString, std::pair<std::string, std::string>> kUnitValues = {
    {"A-1", {"21", "5"}}, {"A-2", {"22", "6"}}, {"A-3", {"23", "20"}}};

TEST_F(Station, FlashesThreeUnitsAtOnceEachWithItsOwnBankListAndRecordsThem) {
    // Three ports for three units, but which port takes which unit is not fixed. The checks
    // therefore start from a record line, look up the device by the line's port and the expected
    // values by its unit.
    startDevices(3);
    const StationRun first = run(arguments(devicePorts(), {QStringLiteral("--verify")}));
    ASSERT_EQ(first.code, kExitOk) << first.err;
    EXPECT_EQ(first.out, "result=ok code=0 ok=3 failed=0 pending=0 reason=ok\n");

    const std::vector<QJsonObject> lines = recordLines();
    ASSERT_EQ(lines.size(), 3u);
    QSet<QString> ports;
    for (const QJsonObject& line : lines) {
        const QString unit = line["unit"].toString();
        const QString port = line["port"].toString();
        ports.insert(port);
        SCOPED_TRACE(unit.toStdString() + " on " + port.toStdString());
        ASSERT_TRUE(kUnitValues.contains(unit));
        const BootSim::BootSimulator& device = deviceOn(port);
        EXPECT_EQ(line["result"].toString(), QStringLiteral("ok"));
        // The default of -1 keeps a missing code from passing as 0; the same goes for retries
        // below.
        EXPECT_EQ(line["code"].toInt(-1), 0);
        EXPECT_EQ(bankValue(device, "Eth_IP4"), kUnitValues.at(unit).first);
        EXPECT_EQ(bankValue(device, "DeviceNet_ID"), kUnitValues.at(unit).second);
        const std::vector<std::uint8_t> bank = device.Memory(kConfigurationAddress, kBankListSize);
        // The hash is computed anew from the bytes in the device, so the record is shown to name
        // what actually arrived there.
        EXPECT_EQ(line["config_sha256"].toString(),
                  sha256(QByteArray(reinterpret_cast<const char*>(bank.data()), kBankListSize)));
        EXPECT_EQ(line["firmware_sha256"].toString(), sha256(firmware));
        const std::vector<std::uint8_t> written = device.Memory(0x004000, firmware.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(written.data()), firmware.size()),
                  firmware);
        // The recorded values are those of the unit's row. For A-3 the DeviceNet_ID must be
        // absent, as its cell was empty and the 20 came from the configuration.
        EXPECT_EQ(line["values"].toObject()["Eth_IP4"].toString(),
                  QString::fromStdString(kUnitValues.at(unit).first));
        EXPECT_FALSE(line["values"].toObject().contains(QStringLiteral("DeviceNet_ID")) &&
                     unit == QStringLiteral("A-3"));
        EXPECT_TRUE(QDateTime::fromString(line["started"].toString(), Qt::ISODateWithMs).isValid());
        EXPECT_TRUE(line["started"].toString().endsWith(QLatin1Char('Z')));
        EXPECT_GT(line["seconds"].toDouble(), 0.0);
        EXPECT_EQ(line["retries"].toInt(-1), 0);
    }
    EXPECT_EQ(ports.size(), 3u) << "each port flashed one unit";
    // The units' own bank lists must not leave files in the configuration folder or change the one
    // that later units build on.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Plant")))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("ParGen.xml")});

    // A station that runs again with the same record flashes nothing.
    std::vector<std::size_t> frames;
    // The counters of the same devices are kept across the second run. Equal counts afterwards
    // mean that not even a question was sent, which is stricter than comparing the memory.
    for (const auto& device : devices)
        frames.push_back(device->FrameCount());
    const StationRun again = run(arguments(devicePorts()));
    EXPECT_EQ(again.code, kExitOk) << again.err;
    EXPECT_EQ(again.out, "result=ok code=0 ok=3 failed=0 pending=0 reason=ok\n");
    EXPECT_EQ(recordLines().size(), 3u);
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(devices[i]->FrameCount(), frames[i]) << "device " << i << " was written again";
}

// One protected device, one that vanishes in the middle of the firmware, a port another program
// holds and one that does not exist: each recorded with its code, the other units ok, the rest
// pending.
TEST_F(Station, SetsFailingUnitsAsideWhileTheOtherPortsGoOn) {
    // Five units meet six ports, five with a device and one missing. Two units end ok and two fail
    // with their devices; the unit left over stays pending, because ports that cannot be opened do
    // not use up a unit: 2 + 2 + 1 = 5.
    writeUnits("unit,Eth_IP4\nB-1,31\nB-2,32\nB-3,33\nB-4,34\nB-5,35\n");
    startDevices(5);
    devices[1]->SetProtectionWord(0x12345678);
    devices[2]->InjectFault({BootSim::Fault::Vanish, 6});
    // A flock belongs to the open file and not to the process, so this lock stands in the
    // station's way although both run in the same process. O_NOCTTY keeps the terminal from
    // becoming the test's controlling terminal.
    const int holder = ::open(devices[4]->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << "another program holds the last port";
    const QString missing = dir.filePath(QStringLiteral("ttyMissing"));
    const StationRun result = run(arguments(devicePorts() << missing));
    ::close(holder);
    EXPECT_EQ(result.code, kExitUnitsLeft) << result.err;
    EXPECT_EQ(result.out, "result=error code=12 ok=2 failed=2 pending=1 "
                          "reason=units failed or pending\n");

    std::map<QString, QJsonObject> byPort;
    // A second line for a port would replace the first. Here six ports are expected, and every one
    // of them, failed or not, must have left a line.
    for (const QJsonObject& line : recordLines())
        byPort[line["port"].toString()] = line;
    ASSERT_EQ(byPort.size(), 6u);
    const QStringList ports = devicePorts();
    for (const QString& okPort : {ports[0], ports[3]})
        EXPECT_EQ(byPort[okPort]["result"].toString(), QStringLiteral("ok"));
    const struct {
        QString port;
        int code;
        const char* stage;
    } failures[] = {{ports[1], kExitProtected, "init"},
                    {ports[2], kExitTransfer, "firmware"},
                    {ports[4], kExitPortBusy, "init"},
                    {missing, kExitPortNotFound, "init"}};
    for (const auto& f : failures) {
        const QJsonObject& line = byPort[f.port];
        EXPECT_EQ(line["result"].toString(), QStringLiteral("error")) << f.port.toStdString();
        EXPECT_EQ(line["code"].toInt(), f.code) << f.port.toStdString();
        EXPECT_EQ(line["stage"].toString(), QLatin1String(f.stage)) << f.port.toStdString();
    }
    EXPECT_TRUE(byPort[missing]["unit"].isNull()) << "a port that never answered took no unit";
    // Had the firmware been written, these four bytes would read 3, 10, 17, 24.
    EXPECT_EQ(devices[1]->Memory(0x004000, 4), std::vector<std::uint8_t>(4, 0xFF))
        << "the protected device was written";
}

// With --wait-removal the port waits until its unit is taken out and the next one answers.
TEST_F(Station, WaitsForRemovalAndTakesTheNextUnitOnTheSamePort) {
    writeUnits("unit,Eth_IP4\nC-1,41\nC-2,42\n");
    // The station is given the name of a link, since a new simulator brings its own terminal path.
    // Moving the link lets two devices appear one after the other on the same port.
    const QString port = dir.filePath(QStringLiteral("ttyStation"));
    startDevices(1);
    ASSERT_TRUE(QFile::link(QString::fromStdString(devices[0]->SlavePath()), port));
    // The future's destructor waits for the thread, so an ASSERT that ends the test early does not
    // leave the station running on destroyed locals.
    auto station = std::async(std::launch::async, [&] {
        return run(arguments({port}, {QStringLiteral("--wait-removal")}));
    });

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The first record line is the sign that C-1 is finished. The deadline turns a station that
    // hangs before it into a failed assertion instead of an endless loop.
    while (recordLines().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(recordLines().size(), 1u);
    // The unit is taken out; a while later the next one is plugged in. The link goes first: the
    // freed terminal's number may be another test's new terminal meanwhile, which the waiting
    // station must not open.
    QFile::remove(port);
    devices[0]->Stop();
    // Several times the ProbePause of 50ms, so the waiting station has the chance to probe the
    // empty port more than once and must not take that for a new unit.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(recordLines().size(), 1u) << "flashed again while no device answered";
    // The simulator is started before the link exists, so the station finds a device that can
    // answer as soon as the name is back.
    startDevices(1);
    ASSERT_TRUE(QFile::link(QString::fromStdString(devices[1]->SlavePath()), port));

    ASSERT_EQ(station.wait_for(60s), std::future_status::ready);
    const StationRun result = station.get();
    EXPECT_EQ(result.code, kExitOk) << result.err;
    const std::vector<QJsonObject> lines = recordLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["unit"].toString(), QStringLiteral("C-1"));
    EXPECT_EQ(lines[1]["unit"].toString(), QStringLiteral("C-2"));
    // The value 42 belongs to the row of C-2: the second device got its own bank list and not that
    // of the unit before it.
    EXPECT_EQ(bankValue(*devices[1], "Eth_IP4"), "42");
}

// SIGINT (Ctrl-C), SIGTERM or SIGHUP in the middle of the firmware: the blocks in flight finish,
// every interrupted unit is recorded as failed, the record stays whole and a new run takes them
// up again.
class StationSignal : public Station, public ::testing::WithParamInterface<int> {};

TEST_P(StationSignal, RecordsTheInterruptedUnitsAndLeavesTheRecordWhole) {
    // In blocks of 128 bytes this is 128 blocks. The 2048 bytes of the setup would be 16, too few
    // to stop all three devices in the firmware after 20 frames.
    writeFirmware(16384);
    startDevices(3);
    auto station = std::async(std::launch::async, [&] { return run(arguments(devicePorts())); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto allWriting = [&] {
        // Twenty frames bring a device past the opening questions and into the firmware, the stage
        // the record must name below. All three have to be there, since every unit is expected to
        // end as interrupted.
        for (const auto& device : devices)
            if (device->FrameCount() < 20)
                return false;
        return true;
    };
    while (!allWriting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(allWriting());
    // The signal goes to the test's own process, in which the station runs as a thread. Its
    // handling must be in place by now: the default action of these signals would end the whole
    // test program.
    std::raise(GetParam());

    ASSERT_EQ(station.wait_for(30s), std::future_status::ready);
    const StationRun result = station.get();
    EXPECT_EQ(result.code, kExitUnitsLeft) << result.err;
    // An interrupted unit counts as failed and not as pending, so three units in work give
    // failed=3.
    EXPECT_EQ(result.out, "result=error code=12 ok=0 failed=3 pending=0 "
                          "reason=units failed or pending\n");
    const std::vector<QJsonObject> lines = recordLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const QJsonObject& line : lines) {
        EXPECT_EQ(line["result"].toString(), QStringLiteral("error"));
        EXPECT_EQ(line["reason"].toString(), QStringLiteral("interrupted"));
        EXPECT_EQ(line["code"].toInt(), kExitInterrupted);
        EXPECT_EQ(line["stage"].toString(), QStringLiteral("firmware"));
    }
    // Nothing more reaches the devices once the station has ended.
    std::vector<std::size_t> frames;
    for (const auto& device : devices)
        frames.push_back(device->FrameCount());
    // The simulators are still running, so a block sent late by a thread that outlived the station
    // would raise one of these counters.
    std::this_thread::sleep_for(100ms);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i]->FrameCount(), frames[i]);
        // The whole firmware takes at least 128 frames, one a block; a smaller count proves that
        // the transfer was cut off.
        EXPECT_LT(frames[i], 16384u / 128u) << "device " << i << " got the whole firmware";
    }
}

// The signal's description becomes the end of the test's name. With glibc these are the single
// words Interrupt, Terminated and Hangup, which fit gtest's rule that such names hold no blanks.
INSTANTIATE_TEST_SUITE_P(EndSignals, StationSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

// Two stations started together on one record: one holds the record's lock for its whole run,
// the other refuses before it opens a port and names the holder; each unit is flashed once.
TEST_F(Station, TwoStationsOnOneRecordFlashEachUnitOnce) {
    writeUnits("unit,Eth_IP4\nE-1,51\nE-2,52\n");
    startDevices(4);
    const QStringList ports = devicePorts();
    // The stations get separate pairs of ports, so the record is the one thing they compete for,
    // and a busy result cannot come from a shared port.
    auto first = std::async(std::launch::async, [&] { return run(arguments(ports.mid(0, 2))); });
    auto second = std::async(std::launch::async, [&] { return run(arguments(ports.mid(2, 2))); });
    const StationRun results[] = {first.get(), second.get()};
    // Either station may win the lock, so the loser is found by its exit code. If neither was
    // refused, index 1 is taken and the next check fails.
    const int refused = results[0].code == kExitPortBusy ? 0 : 1;
    const StationRun& busy = results[refused];
    const StationRun& flashing = results[1 - refused];
    EXPECT_EQ(busy.code, kExitPortBusy) << busy.err;
    EXPECT_EQ(flashing.code, kExitOk) << flashing.err;
    // The holder is this very process, as both stations run in it on threads of their own. The
    // lock must therefore also keep out a second station within one process.
    EXPECT_NE(busy.err.find("in use by another station (process " + std::to_string(::getpid()) +
                            ")"),
              std::string::npos)
        << busy.err;
    EXPECT_EQ(busy.out, "result=error code=5 reason=port busy\n");
    // The refused station's devices start at twice its index: 0 and 1 for the first, 2 and 3 for
    // the second.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(devices[std::size_t(2 * refused + i)]->FrameCount(), 0u)
            << "the refused station opened a port";
    std::map<QString, int> flashes;
    for (const QJsonObject& line : recordLines())
        ++flashes[line["unit"].toString()];
    EXPECT_EQ(flashes, (std::map<QString, int>{{"E-1", 1}, {"E-2", 1}}));
}

// A later run counts a unit as done only by an ok line whose hashes are those of what this run
// would send to it; any other unit is flashed again and the operator is told why.
TEST_F(Station, ResumeCountsOnlyUnitsProvenByTheHashesOfWhatWasSent) {
    startDevices(3);
    ASSERT_EQ(run(arguments(devicePorts())).code, kExitOk);
    // The record of a complete run, kept as bytes: its lines hold genuine hashes and serve below
    // as material for the altered record.
    const QByteArray proven = [this] {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QByteArray firstFirmware = firmware;
    // Every port reads its device's protection word; a flashed one got write frames as well.
    const auto written = [this](std::size_t i) {
        for (const std::string& frame : devices[i]->Frames())
            if (frame.size() > 10 && frame.substr(8, 2) == "02")
                return true;
        return false;
    };
    // New simulators start with an empty list of frames, so written() speaks of the coming run
    // alone. Their paths can differ from the old ones, which is why devicePorts() is asked again
    // for every run.
    const auto freshDevices = [this] {
        devices.clear();
        startDevices(3);
    };

    // Another firmware: every unit is due again.
    freshDevices();
    // Another size gives another hash, so the three ok lines in the record no longer match and all
    // units are flashed again.
    writeFirmware(3000);
    StationRun result = run(arguments(devicePorts()));
    EXPECT_EQ(result.code, kExitOk) << result.err;
    EXPECT_EQ(result.out, "result=ok code=0 ok=3 failed=0 pending=0 reason=ok\n");
    for (const char* unit : {"A-1", "A-2", "A-3"})
        EXPECT_NE(result.err.find(std::string("unit ") + unit +
                                  " is due again: recorded with another firmware"),
                  std::string::npos)
            << result.err;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(written(i)) << "device " << i;

    // Forged and partial lines prove nothing: one without hashes, one with another bank list's.
    // The proven line of A-3 still counts.
    freshDevices();
    writeFirmware(2048);
    // The hash in the A-3 line is valid only if these bytes are the same as in the first run.
    ASSERT_EQ(firmware, firstFirmware);
    QByteArray forged;
    for (const QByteArray& line : proven.split('\n')) {
        if (line.contains("\"A-3\""))
            forged += line + '\n';
        // The firmware hash is the right one, so the bank list's hash is the one reason left for
        // A-2 to be due again.
        if (line.contains("\"A-2\""))
            forged += QJsonDocument(QJsonObject{{"result", "ok"},
                                                {"unit", "A-2"},
                                                {"firmware_sha256", sha256(firmware)},
                                                {"config_sha256", sha256("other")}})
                          .toJson(QJsonDocument::Compact) +
                      '\n';
    }
    forged += "{\"result\":\"ok\",\"unit\":\"A-1\"}\n";
    // This replaces the whole record, including the lines of the second run. It now holds one line
    // for each unit: A-3 proven, A-2 with a wrong hash and A-1 with none.
    writeFile(QStringLiteral("record.jsonl"), forged);
    result = run(arguments(devicePorts()));
    EXPECT_EQ(result.code, kExitOk) << result.err;
    EXPECT_NE(result.err.find("unit A-1 is due again: recorded ok without the hashes"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("unit A-2 is due again: recorded with another bank list"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("1 unit(s) already ok"), std::string::npos) << result.err;
    // Two devices are written for A-1 and A-2 and the third is not, since A-3 is already done.
    // Which device is left over depends on the threads, so the test adds up the three answers: 1 +
    // 1 + 0 = 2.
    EXPECT_EQ(int(written(0)) + int(written(1)) + int(written(2)), 2) << "A-1 and A-2 only";
}

// Everything that is wrong before a port opens: the code, a message naming the line, and no
// port touched (the only port does not exist, which the record would show).
TEST_F(Station, RefusesBadInputBeforeAnyPortOpens) {
    QDir(dir.path()).mkpath(QStringLiteral("New"));
    writeFile(QStringLiteral("New/ParGen.xml"), QuillonTest::kDialogDefaultsFile);
    writeFile(QStringLiteral("refused.csv"), "unit,Eth_IP4\nD-1,21\nD-2,300\n");
    writeFile(QStringLiteral("unknown.csv"), "unit,Eth_IPX\nD-1,21\n");
    writeFile(QStringLiteral("empty.csv"), "");
    writeFile(QStringLiteral("newHardware.csv"), "unit,Select_Device\nD-1,\nD-2,1\n");
    QDir(dir.path()).mkpath(QStringLiteral("record-folder"));
    const QString port = dir.filePath(QStringLiteral("ttyNone"));
    // Takes the normal command line and swaps the value behind one option. A value that starts
    // with a slash, such as /dev/zero, is used as it is; others are names in the test's folder.
    auto with = [&](const QString& option, const QString& value) {
        QStringList args = arguments({port});
        args[args.indexOf(option) + 1] =
            value.startsWith(QLatin1Char('/')) ? value : dir.filePath(value);
        return args;
    };
    // Opening a fifo for reading normally blocks until a writer comes. There is none here, so a
    // station that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600),
              0);
    QFile large(dir.filePath(QStringLiteral("large.csv")));
    // One byte over the limit, reached with resize and without writing any content.
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(kUnitsFileLimit + 1));
    large.close();
    // The third line begins with terminal control sequences that clear the screen and move the
    // cursor. The message must name the character as U+001b instead of printing it.
    writeFile(QStringLiteral("escape.csv"), "unit,Eth_IP4\nD-1,21\n\x1b[2J\x1b[HD-2,22\n");
    const struct {
        const char* name;
        QStringList args;
        int code;
        const char* message;
    } cases[] = {
        {"missingUnits", with("--units", "none.csv"), kExitFile, "units file"},
        {"emptyUnits", with("--units", "empty.csv"), kExitFile, "no units"},
        {"unknownKey", with("--units", "unknown.csv"), kExitUsage, "line 1"},
        {"refusedValue", with("--units", "refused.csv"), kExitValueRefused, "line 3, unit D-2"},
        {"newHardwareUnit", with("--units", "newHardware.csv"), kExitValueRefused, "line 3"},
        {"newHardwareConfiguration", with("--station", "New"), kExitValueRefused,
         "Select_Device=1"},
        {"recordNotAppendable", with("--record", "record-folder"), kExitFile, "record"},
        {"firmwareMissing", with("--firmware", "none.bin"), kExitFile, "firmware"},
        {"unitsFifo", with("--units", "fifo"), kExitFile, "not a regular file"},
        {"unitsEndless", with("--units", "/dev/zero"), kExitFile, "not a regular file"},
        {"unitsDevice", with("--units", "/dev/null"), kExitFile, "not a regular file"},
        {"unitsTooLarge", with("--units", "large.csv"), kExitFile, "larger than"},
        {"recordFifo", with("--record", "fifo"), kExitFile, "not a regular file"},
        {"recordDevice", with("--record", "/dev/null"), kExitFile, "not a regular file"},
        {"escapeInIdentifier", with("--units", "escape.csv"), kExitUsage,
         "line 3: the unit identifier holds a control character (U+001b)"},
        {"noPorts", arguments({}), kExitUsage, "--ports"},
        {"badRetries", arguments({port}, {"--retries", "0"}), kExitUsage, "--retries"},
        {"udpPositionForTheOldHardware", arguments({"udp:127.34.12.10"}), kExitValueRefused,
         "Select_Device=0"},
        {"mixedPositions", arguments({port, "udp:127.34.12.10"}), kExitValueRefused, "mixes"},
        {"networkPositionNotAnAddress", arguments({"tcp:127.34.12"}), kExitUsage, "IPv4"},
        {"networkPositionNoDeviceCanHave", arguments({"udp:224.0.0.1"}), kExitPortNotFound,
         "no device can have"},
    };
    // Every case needs its own message as well as the code, since many of them share kExitFile or
    // kExitUsage and could otherwise pass for the wrong reason.
    for (const auto& c : cases) {
        const StationRun result = run(c.args);
        EXPECT_EQ(result.code, c.code) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_TRUE(recordLines().empty()) << c.name << ": a port was opened";
    }
}

} // namespace

// The firmware file is read once for the run: replaced when the first device is first asked
// anything, every unit still gets, and its record names, the bytes read at the start.
TEST_F(Station, EveryUnitGetsTheFirmwareReadAtTheStart) {
    const std::string path = dir.filePath(QStringLiteral("firmware.bin")).toStdString();
    // The hook runs while the simulator serves its port and is kept by a device that lives longer
    // than the test's body. It therefore owns copies of the path and of the shared flag and refers
    // to no local variable.
    const auto replaced = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < 3; ++i) {
        devices.push_back(std::make_unique<BootSim::BootSimulator>());
        devices.back()->SetPacing(kLineRate);
        // The devices are built here and not by startDevices() because the hook has to be set
        // before Start(), or the first frame could slip past it.
        if (i == 0)
            devices.back()->SetFrameHook([path, replaced](const std::string&) {
                // The exchange returns the old value, so the first frame alone replaces the file:
                // 900 times X instead of the 2048 bytes of the setup.
                if (!replaced->exchange(true))
                    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(900, 'X');
            });
        devices.back()->Start();
    }
    const StationRun r = run(arguments(devicePorts()));
    ASSERT_EQ(r.code, kExitOk) << r.err;
    // Without this the test could pass although the file was never replaced.
    ASSERT_TRUE(*replaced);
    const std::vector<QJsonObject> lines = recordLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const QJsonObject& line : lines) {
        const QString port = line["port"].toString();
        SCOPED_TRACE(port.toStdString());
        // The member firmware still holds the bytes from before the replacement. A station that
        // read the file again for a later unit would record the hash of the 900 bytes and leave
        // them in that device's memory.
        EXPECT_EQ(line["firmware_sha256"].toString(), sha256(firmware));
        const std::vector<std::uint8_t> written = deviceOn(port).Memory(0x004000, firmware.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(written.data()), firmware.size()),
                  firmware);
    }
}
