/*
 * Builds a throwaway device with its files and lists update runs together with the result each
 * must give. A runner needs a fresh Bench for each Scenario, because the simulator's recorded
 * frames are searched from the first one on. Arrange has to run before Args is called, since it
 * may replace the port as well as files and device behaviour. After the run the labels or the exit
 * code are compared with the row, and ExpectAreas compares the device memory with the bytes the
 * Bench wrote to its files.
 */
#pragma once
// Scenarios of a whole update run against the simulator, shared by the tests that run the
// sequence directly and those that run the real program.

#include "BootSimulator.h"
#include "UpdateSequence.h"
#include "arm_usb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdaterTest {

// What an area holds after the run.
enum class Area { Written, Untouched, Any };

// A simulated device, a firmware file and a configuration folder with bank.bin.
struct Bench {
    // The order matters: the simulator is started before its port path is read, and the folders
    // are made before the files, since QFile creates no folders. Folder ends in a slash because
    // file names are appended to it directly, and its space checks that paths survive the command
    // line whole.
    Bench() {
        sim.Start();
        Port = QString::fromStdString(sim.SlavePath());
        Firmware = dir.filePath(QStringLiteral("MASTER/sim52816.sim"));
        Folder = dir.filePath(QStringLiteral("PROJECTS/Line 1/bin")) + QLatin1Char('/');
        QDir().mkpath(dir.filePath(QStringLiteral("MASTER")));
        QDir().mkpath(Folder);
        // Different sizes and seeds make the two contents differ, so a file written to the wrong
        // area is noticed.
        FirmwareBytes = randomBytes(5000, 1);
        BankBytes = randomBytes(26, 2);
        write(Firmware, FirmwareBytes);
        write(Folder + QStringLiteral("bank.bin"), BankBytes);
    }
    // Runs before the members are destroyed, so held descriptors are closed while the simulator
    // still exists.
    ~Bench() {
        for (int fd : Held)
            ::close(fd);
    }
    // The standard fixes the output of mt19937 for a given seed, so a failure repeats with the
    // same bytes.
    static QByteArray randomBytes(int size, unsigned seed) {
        std::mt19937 random(seed);
        QByteArray bytes(size, '\0');
        for (auto& b : bytes)
            b = char(random());
        return bytes;
    }
    // WriteOnly truncates, so a scenario can call this again to replace a file, and an empty array
    // leaves a file of length 0. The ASSERT leaves only this function, not the test.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Arguments after the program name: port, the four tokens, the two paths.
    std::vector<std::string> Args(const std::vector<std::string>& tokens) const {
        // The last argument is the folder of bank.bin, not the file itself. Port and the paths are
        // read at the time of the call.
        std::vector<std::string> args{Port.toStdString()};
        args.insert(args.end(), tokens.begin(), tokens.end());
        args.push_back(Firmware.toStdString());
        args.push_back(Folder.toStdString());
        return args;
    }
    // True when the area starts with bytes.
    bool Holds(SerUpdate::TMemoryArea area, const QByteArray& bytes) const {
        // Reads only as many bytes as the file has, so whatever follows them in the area is not
        // compared.
        const auto memory = sim.Memory(area.First, std::uint32_t(bytes.size()));
        return QByteArray(reinterpret_cast<const char*>(memory.data()), qsizetype(memory.size())) ==
               bytes;
    }
    // True when no block of the area was written (erased memory reads 0xFF).
    bool Untouched(SerUpdate::TMemoryArea area) const {
        for (const std::string& frame : sim.Frames()) {
            // Characters 2 to 7 hold the address in hex and 8 to 9 the operation: 00008000040018
            // has address 0x8000 and operation 04. Only operation 02 counts as a write, so an area
            // that was merely erased is still untouched. A block is judged by its start address.
            const std::uint32_t address = std::stoul(frame.substr(2, 6), nullptr, 16);
            if (frame.substr(8, 2) == "02" && address >= area.First && address <= area.Last)
                return false;
        }
        return true;
    }
    // Checks what the two areas hold after a run.
    void ExpectAreas(Area firmware, Area project) const {
        // Area::Any matches neither branch and so checks nothing.
        const auto check = [this](Area expected, SerUpdate::TMemoryArea area,
                                  const QByteArray& bytes, const char* name) {
            if (expected == Area::Written) {
                EXPECT_TRUE(Holds(area, bytes)) << name << " area does not hold its file";
            }
            if (expected == Area::Untouched) {
                EXPECT_TRUE(Untouched(area)) << name << " area was written";
            }
        };
        check(firmware, SerUpdate::kFirmwareArea, FirmwareBytes, "firmware");
        check(project, SerUpdate::kConfigurationArea, BankBytes, "configuration");
    }
    // Read-back files left behind anywhere in the bench.
    int LeftoverReadBacks() const {
        int count = 0;
        // Looks directly in the two folders that hold the source files, not in folders below them.
        for (const QString& folder : {dir.filePath(QStringLiteral("MASTER")), Folder})
            count += int(QDir(folder).entryList({QStringLiteral("*.b79")}).size());
        return count;
    }

    // Declared first and so destroyed last: the files outlive the simulator.
    QTemporaryDir dir;
    BootSim::BootSimulator sim;
    QString Port, Firmware, Folder;
    // Descriptors the test holds during the run (a port locked by "another program").
    std::vector<int> Held;
    QByteArray FirmwareBytes, BankBytes;
};

// One run: tokens, what to change before it, and the expected labels and memory.
struct Scenario {
    // Also the text PrintTo shows for a failing row.
    const char* Name;
    std::vector<std::string> Tokens;
    // Receives the finished Bench and may change its files, its Port or the simulator.
    std::function<void(Bench&)> Arrange;
    const char* Init;
    const char* Firmware;
    const char* Project;
    Area FirmwareArea;
    Area ProjectArea;
    // In the table 0 is success, 3 a port that cannot be opened, 6 a silent device, 7 protection,
    // 8 an unusable file, 9 a failed write and 10 a read-back that differs.
    int Exit; // the program's exit code
};

inline void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.Name;
}

// Order: write firmware, read it back, write configuration, read it back; NO switches a step off.
inline std::vector<std::string> tokens(const char* a, const char* b, const char* c, const char* d) {
    return {a, b, c, d};
}

// The same arguments for Qt's process and window classes.
inline QStringList toQt(const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    return list;
}

// The scenarios every runner checks.
inline std::vector<Scenario> Scenarios() {
    using BootSim::Fault;
    // A real callable, because calling an empty std::function throws.
    const auto nothing = [](Bench&) {
    };
    // Rows with a bad file expect Init to stay at Waiting and both areas untouched: both files are
    // checked before the device is contacted. A bad bank.bin therefore also keeps a good firmware
    // file from being written.
    return {
        {"everythingWithReadBack", tokens("FW", "FR", "PW", "PR"), nothing, "OK", "OK", "OK",
         Area::Written, Area::Written, 0},
        {"firmwareOnly", tokens("FW", "NO", "NO", "NO"), nothing, "OK", "OK", "Not Used",
         Area::Written, Area::Untouched, 0},
        {"configurationOnly", tokens("NO", "NO", "PW", "PR"), nothing, "OK", "Not Used", "OK",
         Area::Untouched, Area::Written, 0},
        {"smallLetters", tokens("fw", "fr", "pw", "pr"), nothing, "OK", "OK", "OK", Area::Written,
         Area::Written, 0},
        {"protectionMarkerPasses", tokens("FW", "NO", "PW", "NO"),
         [](Bench& b) { b.sim.SetProtectionWord(SerUpdate::kDeviceProtectionMarker); }, "OK", "OK",
         "OK", Area::Written, Area::Written, 0},
        {"firmwareFileMissing", tokens("FW", "FR", "PW", "PR"),
         [](Bench& b) { QFile::remove(b.Firmware); }, "Waiting...", "File Firmware not found",
         "Waiting...", Area::Untouched, Area::Untouched, 8},
        {"bankMissing", tokens("FW", "NO", "PW", "PR"),
         [](Bench& b) { QFile::remove(b.Folder + QStringLiteral("bank.bin")); }, "Waiting...",
         "Waiting...", "File Project not found", Area::Untouched, Area::Untouched, 8},
        {"protectedDevice", tokens("FW", "FR", "PW", "PR"),
         [](Bench& b) { b.sim.SetProtectionWord(0x12345678); }, "PROTECTION", "PROTECTION",
         "PROTECTION", Area::Untouched, Area::Untouched, 7},
        {"silentDevice", tokens("FW", "FR", "PW", "PR"),
         [](Bench& b) {
             b.sim.InjectFault({Fault::Silence, 0, 1000});
         },
         "Device Not Found", "Waiting...", "Waiting...", Area::Untouched, Area::Untouched, 6},
        {"portCannotOpen", tokens("FW", "FR", "PW", "PR"),
         [](Bench& b) { b.Port = b.dir.filePath(QStringLiteral("no-such-port")); },
         "Device Not Found", "Waiting...", "Waiting...", Area::Untouched, Area::Untouched, 3},
        {"firmwareReadBackDiffers", tokens("FW", "FR", "PW", "PR"),
         [](Bench& b) {
             // The firmware is already in place when its comparison fails; the run then stops, so
             // the configuration is never started.
             b.sim.InjectFault({Fault::CorruptReadBack, 2});
         },
         "OK", "Error After Read", "Waiting...", Area::Written, Area::Untouched, 10},
        {"configurationReadBackDiffers", tokens("FW", "NO", "PW", "PR"),
         [](Bench& b) {
             // Without FR the configuration's read-back is the only one in this run, so the
             // firmware still ends as OK.
             b.sim.InjectFault({Fault::CorruptReadBack, 1});
         },
         "OK", "OK", "Error After Read", Area::Written, Area::Written, 10},
        {"deviceVanishesMidWrite", tokens("FW", "FR", "PW", "PR"),
         [](Bench& b) {
             // How much of the firmware landed before the device went is left open, hence
             // Area::Any.
             b.sim.InjectFault({Fault::Vanish, 20});
         },
         "OK", "Error", "Waiting...", Area::Any, Area::Untouched, 9},
        {"configurationBlocksKeepFailing", tokens("NO", "NO", "PW", "PR"),
         [](Bench& b) {
             // A garbled acknowledgement does not tell whether the block was stored, so the
             // project area is not checked.
             b.sim.InjectFault({Fault::GarbledAck, 0, 1000});
         },
         "OK", "Not Used", "Error", Area::Untouched, Area::Any, 9},
        {"firmwareEmpty", tokens("FW", "FR", "PW", "PR"),
         [](Bench& b) { Bench::write(b.Firmware, QByteArray()); }, "Waiting...", "Error",
         "Waiting...", Area::Untouched, Area::Untouched, 8},
        {"firmwareIsAFifo", tokens("FW", "FR", "PW", "PR"),
         [](Bench& b) {
             // mkfifo fails when the path exists, so the regular file goes first. Opening a FIFO
             // for reading can block until a writer appears, so the expected answer is that of a
             // missing file.
             QFile::remove(b.Firmware);
             ASSERT_EQ(::mkfifo(b.Firmware.toLocal8Bit().constData(), 0600), 0);
         },
         "Waiting...", "File Firmware not found", "Waiting...", Area::Untouched, Area::Untouched,
         8},
        {"bankEmpty", tokens("NO", "NO", "PW", "PR"),
         [](Bench& b) { Bench::write(b.Folder + QStringLiteral("bank.bin"), QByteArray()); },
         "Waiting...", "Not Used", "Error", Area::Untouched, Area::Untouched, 8},
        {"bankIsAFolder", tokens("FW", "NO", "PW", "NO"),
         [](Bench& b) {
             // mkpath cannot make a folder where a file of that name stands.
             QFile::remove(b.Folder + QStringLiteral("bank.bin"));
             QDir().mkpath(b.Folder + QStringLiteral("bank.bin"));
         },
         "Waiting...", "Waiting...", "File Project not found", Area::Untouched, Area::Untouched, 8},
        {"firmwareLargerThanItsArea", tokens("FW", "FR", "PW", "PR"),
         [](Bench& b) {
             // One byte over the area is the smallest size that must be refused.
             Bench::write(b.Firmware, QByteArray(int(SerUpdate::kFirmwareArea.Size()) + 1, 'x'));
         },
         "Waiting...", "Error", "Waiting...", Area::Untouched, Area::Untouched, 8},
    };
}

} // namespace UpdaterTest
