// The fleet against simulated converters on loopback: the new hardware over UDP, the old over
// TCP, each unit on an address of its own (every test case its own 127.34.N.x, so that the cases
// run beside each other and beside other tests), the boot ports 2007 and 10000 as shipped.
#include "BankFormat.h"
#include "ConfigurationArea.h"
#include "Crc32.h"
#include "ExitCodes.h"
#include "NetBootSimulator.h"
#include "app/FleetCommand.h"
#include "app/StationCommand.h"
#include "app/StationRecord.h"

#include "support/ProjectFixture.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <thread>

using namespace Quillon;
using namespace std::chrono_literals;
using BootSim::Link;
using SerUpdate::ConfigurationKind;
using SerUpdate::ConfigurationReading;
using SerUpdate::Read_Configuration;
using SerUpdate::crc32;

namespace {

// The addresses index the unit's memory directly, both in the simulator and in its memory files.
// Firmware for the new hardware lies below its configuration: 0x68000 - 0x8000 leaves 0x60000
// bytes, which is why a firmware of 0x60001 bytes serves as the one that is too large.
constexpr std::uint32_t kNewFirmware = 0x8000;
constexpr std::uint32_t kNewConfig = 0x68000;
constexpr std::uint32_t kCheckWord = 0x78100;
constexpr std::uint32_t kOldFirmware = 0x4000;
constexpr std::uint32_t kOldConfig = 0x24000;
// The old hardware's configuration is a list of this many bytes at kOldConfig. The hash in the
// record covers exactly these bytes, so a test that hashes more or fewer of them gets another
// value.
constexpr std::uint32_t kOldListSize = 26;

// What one run leaves behind: the exit code and the text of both streams. The code starts at -1 so
// that an unfilled result does not look like a success.
struct FleetRunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// Copies the bytes, so the result outlives the vector, even the temporary one that Memory() may
// hand in.
QByteArray bytesOf(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// Gives lowercase hex, the spelling the record uses, so that hashes can be compared as plain
// strings.
QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Makes a recognisable firmware: byte i is (i * 13 + seed) modulo 256, so seed 1 starts 1, 14, 27.
// As 13 is odd, 256 values pass before the sequence repeats, and data written at a slightly wrong
// offset does not match. Two seeds that differ modulo 256 give different bytes at each position.
QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed) & 0xFF);
    return bytes;
}

// A configuration image that a unit holds before the fleet: the defaults with Eth_IP4 99.
QByteArray formerImage() {
    Parameter_Record record = Default_Record();
    // The marked value lets a test tell a configuration that was kept from one that the fleet
    // wrote.
    record.Eth_IP4 = 99;
    const BankImage image = Encode_Bank_Image(record);
    return QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
}

// Each test gets a fresh fixture, and with it an empty folder and no units. A test sets net first,
// then starts simulators with unit(), writes the fleet file, calls run() and finally compares the
// simulators' memory and frames with the lines of the record. The simulators run inside the test
// process, so their state can be read directly after a run.
class Fleet : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works with a folder
        // that does not exist.
        ASSERT_TRUE(dir.isValid());
        // Lengths and seeds differ, so firmware sent to the wrong kind of hardware shows up in the
        // memory comparison.
        firmwareNew = pattern(3000, 1);
        firmwareOld = pattern(1500, 2);
        writeFile(QStringLiteral("new.sim"), firmwareNew);
        writeFile(QStringLiteral("old.sim"), firmwareOld);
    }

    // The address of unit n of this test case.
    std::string address(int n) const {
        return "127.34." + std::to_string(net) + "." + std::to_string(10 + n);
    }
    // A simulated unit on address(n), boot port 2007 (and 10000 for the new hardware).
    BootSim::NetBootSimulator& unit(int n, bool old = false) {
        // The simulator is started before it goes into the map. If n is already taken on the same
        // address, the earlier simulator still exists at that moment, so a test that reuses an
        // address clears units first.
        auto sim = std::make_unique<BootSim::NetBootSimulator>(old ? BootSim::kOldHardware
                                                                   : BootSim::kNewHardware);
        sim->Start(old ? Link::Tcp : Link::Udp, address(n), 2007, 10000);
        // Only the new hardware gets a former configuration. Setting it after Start is early
        // enough, because nothing talks to the unit until the test starts a run.
        if (!old) {
            sim->SetApplicationMode(50ms);
            const QByteArray image = formerImage();
            sim->SetMemory(kNewConfig, std::vector<std::uint8_t>(image.begin(), image.end()));
        }
        // The map owns the simulator on the heap, so the returned reference stays good while
        // further units are added. It ends when units is cleared or n is used again.
        units[n] = std::move(sim);
        return *units[n];
    }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(dir.filePath(name));
        // In a helper, ASSERT_TRUE leaves the helper and not the calling test: the failure is
        // reported, but the test goes on without the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A fleet file of rows "id,n,hardware[,values]" with the header's keys after hardware.
    void writeFleet(const QString& header, const QStringList& rows) const {
        // The header brings its own leading comma: ",DeviceNet_ID" makes
        // "unit,address,hardware,DeviceNet_ID", and an empty one leaves the three fixed columns.
        QString text = QStringLiteral("unit,address,hardware") + header + QLatin1Char('\n');
        for (const QString& row : rows) {
            QStringList cells = row.split(QLatin1Char(','));
            if (cells.size() > 1 && cells[1].size() <= 2 && cells[1].toInt() >= 0 &&
                !cells[1].contains(QLatin1Char('.')))
                cells[1] = QString::fromStdString(address(cells[1].toInt()));
            // The split keeps empty cells, so a row that ends in a comma, such as "B,1,new,",
            // comes out with its empty last value intact.
            text += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
        writeFile(QStringLiteral("fleet.csv"), text.toUtf8());
    }

    QStringList arguments(const QStringList& more = {}) const {
        // Both firmware files are passed even if the fleet has one kind of hardware. The extra
        // options go last, so that they can replace the ones given here.
        return QStringList{QStringLiteral("--fleet"),
                           dir.filePath(QStringLiteral("fleet.csv")),
                           QStringLiteral("--record"),
                           dir.filePath(QStringLiteral("record.jsonl")),
                           QStringLiteral("--firmware-new"),
                           dir.filePath(QStringLiteral("new.sim")),
                           QStringLiteral("--firmware-old"),
                           dir.filePath(QStringLiteral("old.sim"))} +
               more;
    }

    // Calls the fleet command inside the test process rather than as a program of its own. That
    // gives the test both streams as strings, and it is the reason why a signal sent to the test's
    // own process reaches the run.
    FleetRunResult run(const QStringList& args) const {
        FleetSetup setup;
        setup.Terminal = false;
        // Short waits keep the tests quick.
        setup.Timing.Sequence = {10ms, 10ms};
        setup.Timing.BootWait = 2s;
        std::ostringstream out, err;
        const int code = Run_Fleet(args, setup, out, err);
        return {code, out.str(), err.str()};
    }

    // The record's lines, by unit.
    std::map<QString, QJsonObject> record() const {
        // A later line of the same unit replaces the earlier one, so the map shows the latest
        // result of each unit and says nothing about how many lines there are; recordLineCount()
        // does that. A record that cannot be opened gives an empty map, the same as a run that
        // recorded nothing.
        std::map<QString, QJsonObject> lines;
        QFile file(dir.filePath(QStringLiteral("record.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        // The line break at the end of the file leaves an empty last piece, which is skipped.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) {
                const QJsonObject object = QJsonDocument::fromJson(line).object();
                lines[object.value(QStringLiteral("unit")).toString()] = object;
            }
        return lines;
    }
    // Counts line breaks, so repeated lines of one unit count separately. A missing record counts
    // as 0.
    int recordLineCount() const {
        QFile file(dir.filePath(QStringLiteral("record.jsonl")));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    // The commands a unit received on its boot port.
    static std::vector<std::string> commands(const BootSim::NetBootSimulator& sim) {
        std::vector<std::string> seen;
        // Frames are text, with the command as two characters at offset 8. A frame shorter than 8
        // characters would make substr throw and so fail the test.
        for (const std::string& frame : sim.Frames())
            seen.push_back(frame.substr(8, 2));
        return seen;
    }

    int net = 0; // set by each test case
    QTemporaryDir dir;
    QByteArray firmwareNew, firmwareOld;
    // Keyed by the n of address(n). The simulators outlive the run, so memory and frames can be
    // checked afterwards.
    std::map<int, std::unique_ptr<BootSim::NetBootSimulator>> units;
};

} // namespace

// A mixed fleet on quillon-simulator --count: two new units (one rewritten, one kept) and one old
// unit, each memory checked in the simulator's memory files, the record's proof by hashes, and
// the images kept before.
TEST_F(Fleet, MixedFleetOnTheSimulatorProgramIsUpdatedAndRecorded) {
    const QString memoryNew = dir.filePath(QStringLiteral("mem-new"));
    const QString memoryOld = dir.filePath(QStringLiteral("mem-old"));
    QDir().mkpath(memoryNew);
    // The memory starts as 0xFF throughout, and both replacements put in as many bytes as they
    // take out, so the size stays 0x80000. The place of the check word is left at 0xFF, which is
    // why the record must later give the former crc32 as "ffffffff".
    QByteArray prior(0x80000, '\xFF');
    prior.replace(0x78000, 4, QByteArray(4, '\0'));
    prior.replace(kNewConfig, 2048, formerImage());
    for (const char* a : {"127.34.1.10", "127.34.1.11"}) {
        QFile file(memoryNew + QStringLiteral("/%1.mem").arg(QLatin1String(a)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(prior);
    }
    // Waits until the program has printed one line for each of its units, so that the fleet does
    // not run before they are up. Two lines are expected if "2" is an argument of its own,
    // otherwise one; an address that contains a 2 does not count. It returns false if no output
    // comes for ten seconds or the program ends early.
    const auto start = [](QProcess& p, const QStringList& args) {
        p.start(QStringLiteral(QUILLON_SIMULATOR), args);
        int lines = 0;
        const int expected = args.contains(QStringLiteral("2")) ? 2 : 1;
        while (lines < expected && p.waitForReadyRead(10000))
            while (p.canReadLine() && p.readLine().size() > 0)
                ++lines;
        return lines == expected;
    };
    QProcess udp, tcp;
    ASSERT_TRUE(start(udp, {QStringLiteral("--udp"), QStringLiteral("--count"), QStringLiteral("2"),
                            QStringLiteral("--address"), QStringLiteral("127.34.1.10"),
                            QStringLiteral("--application-mode"), QStringLiteral("--memory"),
                            memoryNew}));
    ASSERT_TRUE(start(tcp, {QStringLiteral("--tcp"), QStringLiteral("--count"), QStringLiteral("1"),
                            QStringLiteral("--address"), QStringLiteral("127.34.1.20"),
                            QStringLiteral("--memory"), memoryOld}));
    // N-2 leaves both values empty and so keeps its configuration, while N-1 sets two values and
    // gets a new one. O-1 sets only DeviceNet_ID.
    writeFile(QStringLiteral("fleet.csv"), "unit,address,hardware,Eth_IP4,DeviceNet_ID\n"
                                           "N-1,127.34.1.10,new,21,5\n"
                                           "N-2,127.34.1.11,new,,\n"
                                           "O-1,127.34.1.20,old,,7\n");
    const FleetRunResult r = run(arguments({QStringLiteral("--verify"), QStringLiteral("--boot")}));
    // Both programs must have ended before their memory files are read, so that the files hold the
    // final state.
    udp.terminate();
    tcp.terminate();
    ASSERT_TRUE(udp.waitForFinished(10000) && tcp.waitForFinished(10000));
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, "result=ok code=0 ok=3 failed=0 pending=0 reason=ok\n");

    // A file that cannot be read gives an empty array, which the size checks below turn into a
    // failure.
    const auto memory = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const std::map<QString, QJsonObject> lines = record();
    ASSERT_EQ(lines.size(), 3u);
    for (const char* id : {"N-1", "N-2"}) {
        SCOPED_TRACE(id);
        const QByteArray mem = memory(memoryNew + (QLatin1String(id) == QLatin1String("N-1")
                                                       ? QStringLiteral("/127.34.1.10.mem")
                                                       : QStringLiteral("/127.34.1.11.mem")));
        ASSERT_EQ(mem.size(), 0x80000);
        EXPECT_EQ(mem.mid(kNewFirmware, firmwareNew.size()), firmwareNew);
        const std::uint32_t crc = crc32(std::span(
            reinterpret_cast<const std::uint8_t*>(firmwareNew.constData()), firmwareNew.size()));
        // The check word is eight bytes: the CRC-32 of the firmware, then its length, both with
        // the high byte first. The firmware has 3000 bytes, which is 0xbb8, hence "00000bb8". The
        // CRC is padded to eight digits because number() drops leading zeros.
        EXPECT_EQ(mem.mid(kCheckWord, 8).toHex(),
                  (QByteArray::number(crc, 16).rightJustified(8, '0') + "00000bb8"));
        const QJsonObject& line = lines.at(QLatin1String(id));
        EXPECT_EQ(line.value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(line.value(QStringLiteral("firmware_sha256")).toString(), sha256(firmwareNew));
        // The hash is taken from what the unit's memory really holds, so the record has to prove
        // the written state and not just the intended one.
        EXPECT_EQ(line.value(QStringLiteral("config_sha256")).toString(),
                  sha256(mem.mid(kNewConfig, 2048)));
        // The former configuration is proven twice: by its hash in the record and by the image
        // kept next to it, such as N-1-before.bin.
        EXPECT_EQ(line.value(QStringLiteral("before_sha256")).toString(), sha256(formerImage()));
        EXPECT_EQ(memory(dir.filePath(QLatin1String(id) + QStringLiteral("-before.bin"))),
                  formerImage());
        EXPECT_EQ(line.value(QStringLiteral("former_check_word"))
                      .toObject()
                      .value(QStringLiteral("crc32"))
                      .toString(),
                  QStringLiteral("ffffffff"));
        const bool kept = QLatin1String(id) == QLatin1String("N-2");
        EXPECT_EQ(line.value(QStringLiteral("config")).toString(),
                  kept ? QStringLiteral("kept") : QStringLiteral("written"));
        // Checks both directions: N-2 must still hold the former image, and N-1 must not, since
        // its Eth_IP4 goes from 99 to 21.
        EXPECT_EQ(mem.mid(kNewConfig, 2048) == formerImage(), kept);
    }
    const QByteArray old = memory(memoryOld + QStringLiteral("/127.34.1.20.mem"));
    ASSERT_EQ(old.size(), 0x40000);
    EXPECT_EQ(old.mid(kOldFirmware, firmwareOld.size()), firmwareOld);
    const QJsonObject& oldLine = lines.at(QStringLiteral("O-1"));
    EXPECT_EQ(oldLine.value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(oldLine.value(QStringLiteral("config_sha256")).toString(),
              sha256(old.mid(kOldConfig, kOldListSize)));
    // Cuts out exactly the 26 bytes of the list, the same range as the hash above, and reads them
    // back as text lines to find the row's value.
    const std::vector<std::uint8_t> list(old.begin() + kOldConfig,
                                         old.begin() + kOldConfig + kOldListSize);
    const ConfigurationReading reading = Read_Configuration(list, ConfigurationKind::BankList);
    EXPECT_NE(std::find(reading.lines.begin(), reading.lines.end(), "DeviceNet_ID=7"),
              reading.lines.end())
        << "the row's value";
    EXPECT_FALSE(oldLine.contains(QStringLiteral("former_check_word")));
}

// The old hardware gets writes and reads only: no check word, no start of the application, no
// go-to-boot, even with --boot; the new hardware gets its whole flow and falls silent.
TEST_F(Fleet, OldUnitsGetOnlyWritesAndReadsNewUnitsStartTheirApplication) {
    net = 2;
    BootSim::NetBootSimulator& fresh = unit(0);
    BootSim::NetBootSimulator& old = unit(1, true);
    writeFleet(QString(), {QStringLiteral("N,0,new"), QStringLiteral("O,1,old")});
    const FleetRunResult r = run(arguments({QStringLiteral("--boot"), QStringLiteral("--verify")}));
    ASSERT_EQ(r.code, kExitOk) << r.err;
    for (const std::string& c : commands(old))
        EXPECT_TRUE(c == "02" || c == "03") << c;
    // The --boot option applies to the whole run, yet the application port of the old unit must
    // stay unused.
    EXPECT_TRUE(old.ApplicationFrames().empty());
    const std::vector<std::string> seen = commands(fresh);
    // Neither code is in the pair allowed for the old unit, so finding both shows that the two
    // kinds of hardware take different paths in one run.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "0B"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "0A"), seen.end());
    EXPECT_TRUE(fresh.RunningApplication());
    ASSERT_EQ(fresh.ApplicationFrames().size(), 1u);
    EXPECT_EQ(bytesOf(fresh.Memory(kNewConfig, 2048)), formerImage()) << "no values: kept";
}

// The safety rules: the canary stops the rest after a failing first unit, --max-failures starts
// no new unit after F failures, and a unit that never answers stops no other.
TEST_F(Fleet, CanaryMaxFailuresAndASilentUnitStopWhatTheyShould) {
    // Each case says which units are made to fail and how the four units must then be divided into
    // ok, failed and pending. The second case needs --parallel 1: with units side by side, U2
    // could already be under way when the second failure is counted.
    struct Case {
        const char* name;
        QStringList options;
        std::vector<int> protectedUnits;
        std::vector<int> absentUnits;
        std::vector<QString> ok, failed, pending;
    } const cases[] = {
        {"canary", {QStringLiteral("--canary"), QStringLiteral("1")}, {0}, {}, {},
         {QStringLiteral("U0")}, {QStringLiteral("U1"), QStringLiteral("U2"), QStringLiteral("U3")}},
        {"max failures",
         {QStringLiteral("--parallel"), QStringLiteral("1"), QStringLiteral("--max-failures"),
          QStringLiteral("2")},
         {0, 1}, {}, {}, {QStringLiteral("U0"), QStringLiteral("U1")},
         {QStringLiteral("U2"), QStringLiteral("U3")}},
        {"silent unit", {}, {}, {1},
         {QStringLiteral("U0"), QStringLiteral("U2"), QStringLiteral("U3")},
         {QStringLiteral("U1")}, {}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round moves to its own addresses, 127.34.3.x to 127.34.5.x, so it does not depend
        // on those of the round before.
        net = 3 + round++;
        units.clear();
        // The record has the same name in each round. Without this, lines of an earlier round
        // would be read as results of this one.
        QFile::remove(dir.filePath(QStringLiteral("record.jsonl")));
        for (int n = 0; n < 4; ++n) {
            // An absent unit gets no simulator but keeps its row in the fleet file, so the fleet
            // calls an address where nobody answers.
            if (std::find(c.absentUnits.begin(), c.absentUnits.end(), n) != c.absentUnits.end())
                continue;
            BootSim::NetBootSimulator& sim = unit(n);
            // The protection word is what makes these units fail, although they do answer.
            if (std::find(c.protectedUnits.begin(), c.protectedUnits.end(), n) !=
                c.protectedUnits.end())
                sim.SetProtectionWord(0x12345678);
        }
        writeFleet(QString(), {QStringLiteral("U0,0,new"), QStringLiteral("U1,1,new"),
                               QStringLiteral("U2,2,new"), QStringLiteral("U3,3,new")});
        const FleetRunResult r = run(arguments(c.options));
        EXPECT_EQ(r.code, kExitUnitsLeft) << r.err;
        const std::map<QString, QJsonObject> lines = record();
        for (const QString& id : c.ok)
            EXPECT_EQ(lines.at(id).value(QStringLiteral("result")).toString(),
                      QStringLiteral("ok"))
                << id.toStdString();
        for (const QString& id : c.failed)
            EXPECT_EQ(lines.at(id).value(QStringLiteral("result")).toString(),
                      QStringLiteral("error"))
                << id.toStdString();
        // Pending means untouched: no line in the record and no frame at the unit. The digit of
        // the name is the key in units, so "U2" looks at unit 2.
        for (const QString& id : c.pending) {
            EXPECT_EQ(lines.count(id), 0u) << id.toStdString();
            EXPECT_TRUE(units.at(id.mid(1).toInt())->Frames().empty()) << id.toStdString();
        }
        EXPECT_NE(r.out.find("pending=" + std::to_string(c.pending.size())), std::string::npos)
            << r.out;
        if (!c.absentUnits.empty()) {
            const QJsonObject& silent = lines.at(QStringLiteral("U1"));
            // The unit's line carries its own cause, while the run as a whole ends with
            // kExitUnitsLeft.
            EXPECT_EQ(silent.value(QStringLiteral("code")).toInt(), kExitNoAnswer);
            EXPECT_TRUE(silent.value(QStringLiteral("message")).toString().contains(
                QStringLiteral("--boot")));
        }
    }
}

// A second run skips the units the record proves ok (the same firmware and configuration) and
// sends them nothing; a new firmware is no proof, so they run again.
TEST_F(Fleet, AResumedRunSkipsProvenUnits) {
    net = 7;
    unit(0);
    unit(1);
    writeFleet(QStringLiteral(",DeviceNet_ID"),
               {QStringLiteral("A,0,new,4"), QStringLiteral("B,1,new,")});
    ASSERT_EQ(run(arguments()).code, kExitOk);
    ASSERT_EQ(recordLineCount(), 2);
    // In their boot loaders the units would answer, so unchanged frame counts show that the second
    // run did not try them. The third run needs this too: it goes without --boot and could not
    // reach a unit that runs its application.
    for (auto& [n, sim] : units)
        sim->SetRunningApplication(false); // back in their boot loaders, but proven: untouched
    const std::size_t framesBefore = units[0]->Frames().size() + units[1]->Frames().size();
    const FleetRunResult again = run(arguments());
    EXPECT_EQ(again.code, kExitOk) << again.err;
    EXPECT_NE(again.err.find("2 unit(s) proven ok"), std::string::npos) << again.err;
    EXPECT_EQ(units[0]->Frames().size() + units[1]->Frames().size(), framesBefore);
    EXPECT_EQ(recordLineCount(), 2);

    // The other content gives another hash, so the earlier lines no longer prove anything. Both
    // units run again and add a line each, which makes four.
    writeFile(QStringLiteral("new.sim"), pattern(2000, 9));
    EXPECT_EQ(run(arguments()).code, kExitOk);
    EXPECT_EQ(recordLineCount(), 4);
}

// --boot with a unit that runs its application: 09 to port 10000 brings its boot loader; without
// --boot the unit is silent and the message points to --boot.
TEST_F(Fleet, BootReachesAUnitRunningItsApplication) {
    net = 8;
    for (const bool boot : {false, true}) {
        SCOPED_TRACE(boot ? "with --boot" : "without --boot");
        units.clear();
        QFile::remove(dir.filePath(QStringLiteral("record.jsonl")));
        unit(0).SetRunningApplication(true);
        writeFleet(QString(), {QStringLiteral("A,0,new")});
        const FleetRunResult r = run(arguments(boot ? QStringList{QStringLiteral("--boot")}
                                                    : QStringList{}));
        EXPECT_EQ(r.code, boot ? kExitOk : kExitUnitsLeft) << r.err;
        EXPECT_EQ(units[0]->ApplicationFrames().size(), boot ? 1u : 0u);
        if (!boot)
            EXPECT_NE(r.err.find("--boot"), std::string::npos) << r.err;
        // The new firmware must be in memory exactly when --boot was given; without it the memory
        // must not have changed to it.
        EXPECT_EQ(bytesOf(units[0]->Memory(kNewFirmware, firmwareNew.size())) == firmwareNew, boot);
    }
}

// Every refusal comes before anything is sent: no unit sees a datagram or a connection.
TEST_F(Fleet, RefusalsComeBeforeAnythingIsSent) {
    net = 9;
    BootSim::NetBootSimulator& fresh = unit(0);
    BootSim::NetBootSimulator& old = unit(1, true);
    QDir().mkpath(dir.filePath(QStringLiteral("OldPlant")));
    QByteArray oldConfig = QuillonTest::kDialogDefaultsFile;
    // The defaults describe the new hardware. Changing Select_Device from 1 to 0 in this copy
    // makes a folder for the old hardware, which a fleet with a new unit must refuse.
    oldConfig.replace("<Select_Device>1<", "<Select_Device>0<");
    writeFile(QStringLiteral("OldPlant/ParGen.xml"), oldConfig);
    const QString big = dir.filePath(QStringLiteral("big.sim"));
    // One byte more than the 0x60000 that fit between the firmware's start and the configuration.
    writeFile(QStringLiteral("big.sim"), QByteArray(0x60001, '\x11'));
    // One refusal per case, with the exit code that tells its kind: bad usage, an address that
    // cannot be a unit, a refused value or a file problem. Apart from that one flaw the input is
    // meant to be good, so the code points to the flaw.
    struct Case {
        const char* name;
        QString header;
        QStringList rows;
        QStringList options;
        int code;
    } const cases[] = {
        {"duplicate unit", {}, {"A,0,new", "A,1,old"}, {}, kExitUsage},
        {"duplicate address", {}, {"A,0,new", "B,0,old"}, {}, kExitUsage},
        {"identifier with a slash", {}, {"a/b,0,new"}, {}, kExitUsage},
        {"identifier starting with a dot", {}, {".a,0,new"}, {}, kExitUsage},
        {"identifier with a space", {}, {"a b,0,new"}, {}, kExitUsage},
        {"not an address", {}, {"A,1.2.3,new"}, {}, kExitUsage},
        {"unknown hardware", {}, {"A,0,middle"}, {}, kExitUsage},
        {"unknown key", QStringLiteral(",Colour"), {"A,0,new,red"}, {}, kExitUsage},
        {"keep-config and config", {}, {"A,0,new"},
         {"--keep-config", "--config", "OldPlant"}, kExitUsage},
        {"address 0.0.0.0/8", {}, {"A,0.1.2.3,new"}, {}, kExitPortNotFound},
        {"broadcast", {}, {"A,255.255.255.255,new"}, {}, kExitPortNotFound},
        {"multicast", {}, {"A,224.0.0.1,new"}, {}, kExitPortNotFound},
        {"refused value", QStringLiteral(",DeviceNet_ID"), {"A,0,new,99"}, {}, kExitValueRefused},
        {"config of the other hardware", {}, {"A,0,new"}, {"--config", "OldPlant"},
         kExitValueRefused},
        {"row sets the other hardware", QStringLiteral(",Select_Device"), {"A,1,old,1"}, {},
         kExitValueRefused},
        {"firmware too large", {}, {"A,0,new"}, {"--firmware-new", "big.sim"}, kExitFile},
        {"firmware missing", {}, {"A,1,old"}, {"--firmware-old", "none.sim"}, kExitFile},
        {"empty fleet", {}, {}, {}, kExitFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFleet(c.header, c.rows);
        // File and folder names in the table are relative; they become paths in the test's folder
        // here, because that folder is known only at run time.
        QStringList options;
        for (const QString& o : c.options)
            options << (o.endsWith(QStringLiteral(".sim")) || o == QStringLiteral("OldPlant")
                            ? dir.filePath(o)
                            : o);
        // Later options win: the test's firmware replaces the fixture's.
        const FleetRunResult r = run(arguments(options));
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.out.find("result=error code=" + std::to_string(c.code)), std::string::npos)
            << r.out;
    }
    // The simulators run through all the cases, so one check at the end covers every refusal. For
    // the old unit the connections are counted, since over TCP even a connection without a frame
    // would be contact.
    EXPECT_TRUE(fresh.Frames().empty());
    EXPECT_TRUE(fresh.ApplicationFrames().empty());
    EXPECT_EQ(old.Connections(), 0);

    // A record another run holds is refused as well.
    writeFleet(QString(), {QStringLiteral("A,0,new")});
    // The record stays held until the end of the test, as held lives that long. The fleet file is
    // good this time, so the held record is the only reason left to refuse.
    EarlierRecord earlier;
    StationRecord held(dir.filePath(QStringLiteral("record.jsonl")), earlier);
    const FleetRunResult locked = run(arguments());
    EXPECT_EQ(locked.code, kExitPortBusy);
    EXPECT_NE(locked.err.find("in use by another station"), std::string::npos) << locked.err;
    EXPECT_TRUE(fresh.Frames().empty());
}

// SIGTERM in the middle: the blocks in flight get their answers, the running units are recorded
// as interrupted, the rest stay pending, and the exit code is 12.
TEST_F(Fleet, ASignalEndsTheRunHonestly) {
    net = 10;
    // Slow answers and a firmware of 64 KiB make the transfer last long enough for the signal to
    // arrive in the middle of it.
    for (int n = 0; n < 3; ++n)
        unit(n).SetServiceTime(2ms);
    writeFile(QStringLiteral("new.sim"), pattern(64 * 1024, 3));
    writeFleet(QString(), {QStringLiteral("A,0,new"), QStringLiteral("B,1,new"),
                           QStringLiteral("C,2,new")});
    // The run blocks, so it needs a thread of its own. With std::launch::async it starts at once;
    // a deferred start would wait for get(), and the loop below would never end.
    auto running = std::async(std::launch::async, [this] {
        return run(arguments({QStringLiteral("--parallel"), QStringLiteral("2")}));
    });
    // Forty frames show that unit 0 is well into its transfer. The signal goes to the whole
    // process, whose default action would be to end, so the run has to be catching it by now.
    while (units[0]->Frames().size() < 40)
        std::this_thread::sleep_for(5ms);
    ::kill(::getpid(), SIGTERM);
    const FleetRunResult r = running.get();
    EXPECT_EQ(r.code, kExitUnitsLeft) << r.err;
    const std::map<QString, QJsonObject> lines = record();
    // With two units side by side, A and B are running when the signal comes, and C has not been
    // started.
    for (const char* id : {"A", "B"}) {
        ASSERT_EQ(lines.count(QLatin1String(id)), 1u) << id;
        EXPECT_EQ(lines.at(QLatin1String(id)).value(QStringLiteral("reason")).toString(),
                  QStringLiteral("interrupted"));
    }
    EXPECT_EQ(lines.count(QStringLiteral("C")), 0u);
    EXPECT_TRUE(units[2]->Frames().empty());
    EXPECT_NE(r.out.find("pending=1"), std::string::npos) << r.out;
    // The count is taken after the run has returned and again after a pause, so a sender left
    // running would show.
    const std::size_t frames = units[0]->Frames().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(units[0]->Frames().size(), frames) << "nothing is sent after the end";
}

// The station over the network: udp: positions reach units of the new hardware, each unit gets
// its own bank_k.bin, its check word and the start of its application, with the station's record.
TEST_F(Fleet, TheStationRunsTheNewHardwareOnUdpPositions) {
    net = 11;
    unit(0);
    unit(1);
    QDir().mkpath(dir.filePath(QStringLiteral("Plant")));
    writeFile(QStringLiteral("Plant/ParGen.xml"), QuillonTest::kDialogDefaultsFile); // new
    // The rows differ only in Eth_IP4; the other values come from the folder. That single
    // difference is enough to give the two units different configurations.
    writeFile(QStringLiteral("units.csv"), "unit,Eth_IP4\nS-1,21\nS-2,22\n");
    StationSetup setup;
    setup.Terminal = false;
    setup.Timing.Sequence = {10ms, 10ms};
    std::ostringstream out, err;
    const int code = Run_Station(
        {QStringLiteral("--station"), dir.filePath(QStringLiteral("Plant")),
         QStringLiteral("--units"), dir.filePath(QStringLiteral("units.csv")),
         QStringLiteral("--ports"),
         QStringLiteral("udp:%1,udp:%2")
             .arg(QString::fromStdString(address(0)), QString::fromStdString(address(1))),
         QStringLiteral("--firmware"), dir.filePath(QStringLiteral("new.sim")),
         QStringLiteral("--record"), dir.filePath(QStringLiteral("record.jsonl")),
         QStringLiteral("--verify")},
        setup, out, err);
    ASSERT_EQ(code, kExitOk) << err.str();
    EXPECT_EQ(out.str(), "result=ok code=0 ok=2 failed=0 pending=0 reason=ok\n");
    const std::map<QString, QJsonObject> lines = record();
    std::set<QString> configs;
    for (int n = 0; n < 2; ++n) {
        const BootSim::NetBootSimulator& sim = *units[n];
        EXPECT_EQ(bytesOf(sim.Memory(kNewFirmware, firmwareNew.size())), firmwareNew);
        EXPECT_TRUE(sim.RunningApplication());
        const QByteArray config = bytesOf(sim.Memory(kNewConfig, 2048));
        // A set keeps equal hashes once, so two entries at the end prove two different
        // configurations.
        configs.insert(sha256(config));
        const ConfigurationReading reading = Read_Configuration(
            sim.Memory(kNewConfig, 2048), ConfigurationKind::BankImage);
        // A position takes whichever unit is next: the record says which one it got.
        QString id;
        // Finds the unit through the hash of what this position's memory holds, then expects that
        // unit's Eth_IP4 there. This ties the record, the row and the memory together whichever
        // way the units were shared out.
        for (const auto& [unitId, line] : lines)
            if (line.value(QStringLiteral("config_sha256")).toString() == sha256(config))
                id = unitId;
        ASSERT_FALSE(id.isEmpty()) << "the record proves the configuration of unit " << n;
        const std::string ip4 = id == QStringLiteral("S-1") ? "Eth_IP4=21" : "Eth_IP4=22";
        EXPECT_NE(std::find(reading.lines.begin(), reading.lines.end(), ip4), reading.lines.end());
    }
    EXPECT_EQ(configs.size(), 2u) << "each unit its own configuration";
}

// --help names every option of the fleet; a word it does not know is bad usage.
TEST(FleetCommandLine, HelpNamesEveryOptionAndUnknownOptionsAreBadUsage) {
    std::ostringstream out, err;
    // Help is answered although x.csv does not exist and --record is missing, so it has to come
    // before those checks.
    EXPECT_EQ(Run_Fleet({QStringLiteral("--fleet"), QStringLiteral("x.csv"), QStringLiteral("--help")},
                        {}, out, err),
              kExitOk);
    for (const char* option : {"--fleet FLEET.csv", "--record", "--firmware-new", "--firmware-old",
                               "--parallel", "--canary", "--max-failures", "--boot", "--verify",
                               "--keep-config", "--config FOLDER", "Fleet exit codes"})
        EXPECT_NE(out.str().find(option), std::string::npos) << option;
    // Each message is a part of the text expected on the error stream. It ties the refusal to its
    // cause, since the exit code is the same for all four.
    const struct {
        QStringList args;
        const char* message;
    } refused[] = {
        {{QStringLiteral("--fleet"), QStringLiteral("x.csv"), QStringLiteral("--bogus")},
         "unknown option"},
        {{QStringLiteral("--fleet"), QStringLiteral("x.csv")}, "--record"},
        {{QStringLiteral("--fleet"), QStringLiteral("x.csv"), QStringLiteral("--record"),
          QStringLiteral("r"), QStringLiteral("--parallel"), QStringLiteral("0")},
         "--parallel"},
        {{QStringLiteral("--fleet"), QStringLiteral("x.csv"), QStringLiteral("--record"),
          QStringLiteral("r"), QStringLiteral("--canary")},
         "needs a value"},
    };
    for (const auto& c : refused) {
        std::ostringstream o, e;
        EXPECT_EQ(Run_Fleet(c.args, {}, o, e), kExitUsage) << c.message;
        EXPECT_NE(e.str().find(c.message), std::string::npos) << e.str();
    }
}
