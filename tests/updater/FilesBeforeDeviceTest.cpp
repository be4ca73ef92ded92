// Every updater looks at each file it will read or write before it reaches for the device: with
// a device that would never answer, a file problem ends the run at once with exit 8, and the
// device has not seen a single frame (nor, over TCP, a connection).
#include "BootSimulator.h"
#include "NetBootSimulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// This file's own loopback address.
constexpr const char* kLoopback = "127.0.0.6";

// The values index `programs` in runUpdater, so both must keep the same order.
enum class Updater { Serial, Tcp, Ethernet };

// Devices of each kind, silent unless asked to answer, and the files of a run, all present and
// usable to begin with.
struct Station {
    // With `silent` the simulators are told to give no answer before they start, so no early frame
    // can get a reply. The files are written last, and `bin` must exist before the bank files go
    // into it.
    explicit Station(bool silent = true) {
        if (silent)
            serial.InjectFault({BootSim::Fault::Silence, 0, 1000000});
        serial.Start();
        tcp.SetSilent(silent);
        tcp.Start(BootSim::Link::Tcp, kLoopback);
        udp.SetSilent(silent);
        udp.Start(BootSim::Link::Udp, kLoopback);
        QDir().mkpath(path(QStringLiteral("bin")));
        write(QStringLiteral("firmware.sim"), QByteArray(3000, 'f'));
        // The serial and TCP updaters are given the 26-byte file, the Ethernet updater's job names
        // the 2048-byte one. Each has the size of its bank format, so a test can spoil one file
        // and leave the rest usable.
        write(QStringLiteral("bin/bank.bin"), QByteArray(26, 'b'));
        write(QStringLiteral("bin/bank_k.bin"), QByteArray(2048, 'k'));
    }

    QString path(const QString& relative) const { return dir.filePath(relative); }
    void write(const QString& relative, const QByteArray& bytes) const {
        QFile file(path(relative));
        // A failed ASSERT leaves this function only; the test goes on with the failure recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Writes the job that the Ethernet updater works from: the firmware at 0x8000, then the bank
    // image at 0x68000, both with read-back on. The other two updaters get their files on the
    // command line.
    void writeJob() const {
        const auto operation = [this](const char* file, const char* start, const char* bank) {
            // The three values go into one arg() call, which fills all the places in a single
            // pass. A "%2" inside the folder's path would therefore stay as it is.
            return QStringLiteral(
                       "<Operation><Ope_Protection_Enabled/><Ope_GoToBoot_Before>0</"
                       "Ope_GoToBoot_Before>"
                       "<Ope_GoToApp_Before>0</Ope_GoToApp_Before><Ope_IP_Address/><Ope_Port/>"
                       "<Ope_Erase_Memory>0</Ope_Erase_Memory><Ope_FileName>%1</"
                       "Ope_FileName><Ope_Start_Address>%2"
                       "</Ope_Start_Address><Ope_Memory_Type>0</Ope_Memory_Type><Ope_Bank_Type>"
                       "%3</Ope_Bank_Type><Ope_Read_Back>1</Ope_Read_Back><Ope_Write_CSS>0"
                       "</Ope_Write_CSS><Ope_Address_CSS>0x50100</Ope_Address_CSS>"
                       "<Ope_Command_CSS>0x0B</Ope_Command_CSS><Ope_GoToApp_After>1"
                       "</Ope_GoToApp_After></Operation>")
                .arg(path(QString::fromLatin1(file)), QLatin1String(start), QLatin1String(bank));
        };
        // arg() binds tighter than +, so the header's places are filled before the operations are
        // appended. The ports are asked of the simulator, which the constructor has already
        // started.
        write(QStringLiteral("Ethernet_Update.xml"),
              (QStringLiteral("<Ethernet_Update><Version>1000</Version><Title>t</Title>"
                              "<IP_Address_Dev>%1</IP_Address_Dev><Application_Port>%2"
                              "</Application_Port><Boot_Port>%3</Boot_Port><Address_Protection>"
                              "0x78000</Address_Protection><Protections><Protection>0x5A3"
                              "</Protection></Protections><Operations>")
                   .arg(QLatin1String(kLoopback))
                   .arg(udp.ApplicationPort())
                   .arg(udp.Port()) +
               operation("firmware.sim", "0x8000", "1") +
               operation("bin/bank_k.bin", "0x68000", "2") +
               QStringLiteral("</Operations></Ethernet_Update>"))
                  .toUtf8());
    }

    // The command line of a batch run that writes, verifies and logs.
    QStringList arguments(Updater updater) const {
        const QStringList files{QStringLiteral("--firmware"), path(QStringLiteral("firmware.sim")),
                                QStringLiteral("--config"), path(QStringLiteral("bin/bank.bin")),
                                QStringLiteral("--verify")};
        const QStringList batch{QStringLiteral("--batch"), QStringLiteral("--log"),
                                path(QStringLiteral("run.log"))};
        // `--port` is the pseudo-terminal's path for the serial updater and a number for TCP. The
        // Ethernet updater gets no file or address here, as its job holds them.
        switch (updater) {
        case Updater::Serial:
            return QStringList{QStringLiteral("--port"),
                               QString::fromStdString(serial.SlavePath())} +
                   files + batch;
        case Updater::Tcp:
            return QStringList{QStringLiteral("--address"), QString::fromLatin1(kLoopback),
                               QStringLiteral("--port"), QString::number(tcp.Port())} +
                   files + batch;
        case Updater::Ethernet:
            return batch;
        }
        return {};
    }

    // Sums the frames of all the simulators, the UDP application port included, so a frame sent to
    // the wrong device counts too. A TCP connection that carries no frame does not show here and
    // is checked by itself.
    std::size_t framesSeen() const {
        return serial.FrameCount() + tcp.Frames().size() + udp.Frames().size() +
               udp.ApplicationFrames().size();
    }

    // Members are destroyed in reverse order, so the folder is removed after the simulators are
    // gone.
    QTemporaryDir dir;
    BootSim::BootSimulator serial;
    BootSim::NetBootSimulator tcp{BootSim::kOldHardware};
    BootSim::NetBootSimulator udp{BootSim::kNewHardware};
};

// -1 means that the program did not end normally. No exit code has that value, so it cannot pass
// for an expected one.
struct RunResult {
    int code = -1;
    QString out, err;
};

RunResult runUpdater(Updater updater, const Station& station) {
    const char* programs[] = {UPDATER_PROGRAM, TCP_UPDATER_PROGRAM, ETHERNET_UPDATER_PROGRAM};
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables the run finds no display of the machine that runs the tests, nor a
    // Qt platform chosen there.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    // The Ethernet updater is not told where its job is; Ethernet_Update.xml lies in this folder.
    process.setWorkingDirectory(station.dir.path());
    process.start(QString::fromLatin1(programs[int(updater)]), station.arguments(updater));
    RunResult run;
    // False after 60 seconds, or if the program could not be started. The result then keeps code
    // -1 and empty texts; the second wait lets the killed process end before QProcess is
    // destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Counts how often a file is opened, by any process, while it is watched (inotify).
class OpenCounter {
public:
    // The file must exist by now, or the watch is -1 and Watching() is false. IN_NONBLOCK lets
    // Opens() return once no event is waiting; a blocking read would hang there.
    explicit OpenCounter(const QString& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN)) {}
    ~OpenCounter() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool Watching() const { return watch_ >= 0; }
    // Opens seen since the last call.
    int Opens() {
        // The buffer is read through inotify_event pointers and so needs that type's alignment.
        alignas(inotify_event) char buffer[4096];
        int opens = 0;
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (event->mask & IN_OPEN) != 0;
                // An event is followed by `len` bytes of name, so the step is the header plus that
                // length, not a fixed size.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    // Must stay before `watch_`: members are initialized in the order of declaration, and the
    // watch needs the open descriptor.
    int fd_;
    int watch_;
};

} // namespace

// A run that writes, reads back and logs opens each file it sends once: the copy read then is
// the one sent, compared and hashed.
TEST(FilesBeforeDevice, EachFileToSendIsOpenedOnce) {
    const struct {
        Updater updater;
        const char* bank;
    } cases[] = {{Updater::Serial, "bin/bank.bin"},
                 {Updater::Tcp, "bin/bank.bin"},
                 {Updater::Ethernet, "bin/bank_k.bin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.updater));
        // The devices answer here, since the run has to get through writing and reading back to
        // end with 0.
        Station station(false);
        station.writeJob();
        // The watches start after the station has written its files, so its own opens are not
        // counted.
        OpenCounter firmware(station.path(QStringLiteral("firmware.sim")));
        OpenCounter bank(station.path(QLatin1String(c.bank)));
        ASSERT_TRUE(firmware.Watching() && bank.Watching());
        const RunResult run = runUpdater(c.updater, station);
        ASSERT_EQ(run.code, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(firmware.Opens(), 1);
        EXPECT_EQ(bank.Opens(), 1);
    }
}

TEST(FilesBeforeDevice, AFileProblemEndsWithCode8BeforeASingleFrame) {
    // The three helpers return the step that spoils one file. They keep only the pointer to the
    // name, so pass string literals, which outlive the returned function.
    const auto remove = [](const char* file) {
        return [file](Station& s) {
            ASSERT_TRUE(QFile::remove(s.path(QLatin1String(file))));
        };
    };
    const auto folderInstead = [](const char* file) {
        return [file](Station& s) {
            // mkpath fails while a file has the name. For run.log there is nothing to remove yet,
            // so the result is not checked.
            QFile::remove(s.path(QLatin1String(file)));
            ASSERT_TRUE(QDir().mkpath(s.path(QLatin1String(file))));
        };
    };
    // Replaces the content, since opening with WriteOnly empties the file. The large cases are one
    // byte over the area, such as 98305 for 98304, and 0 gives an empty file.
    const auto sized = [](const char* file, int size) {
        return [file, size](Station& s) {
            s.write(QLatin1String(file), QByteArray(size, 'x'));
        };
    };
    // `stage` tells which file was at fault: a log file that cannot be written is reported under
    // "init", not under a stage of its own.
    const struct {
        const char* name;
        Updater updater;
        std::function<void(Station&)> arrange;
        const char* stage; // of the result line
    } cases[] = {
        {"serial, firmware missing", Updater::Serial, remove("firmware.sim"), "firmware"},
        {"serial, bank file a folder", Updater::Serial, folderInstead("bin/bank.bin"), "config"},
        {"serial, bank file larger than its area", Updater::Serial,
         sized("bin/bank.bin", 98304 + 1), "config"},
        {"serial, log file a folder", Updater::Serial, folderInstead("run.log"), "init"},
        {"TCP, firmware larger than its area", Updater::Tcp, sized("firmware.sim", 131072 + 1),
         "firmware"},
        {"TCP, bank file missing", Updater::Tcp, remove("bin/bank.bin"), "config"},
        {"TCP, log file a folder", Updater::Tcp, folderInstead("run.log"), "init"},
        {"Ethernet, firmware missing", Updater::Ethernet, remove("firmware.sim"), "firmware"},
        {"Ethernet, bank file empty", Updater::Ethernet, sized("bin/bank_k.bin", 0), "config"},
        {"Ethernet, log file a folder", Updater::Ethernet, folderInstead("run.log"), "init"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh station for each case, with silent devices and frame counts that start at zero.
        Station station;
        station.writeJob();
        // Comes after writeJob(), so the job still names the file that is now missing, empty or a
        // folder.
        c.arrange(station);
        const RunResult run = runUpdater(c.updater, station);
        EXPECT_EQ(run.code, 8) << run.err.toStdString();
        // The blank after "code=8" belongs to the check: without it "code=80" would match as well.
        EXPECT_TRUE(run.out.startsWith(
            QStringLiteral("result=error stage=%1 code=8 ").arg(QLatin1String(c.stage))))
            << run.out.toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << "a message names the file";
        EXPECT_EQ(station.framesSeen(), 0u);
        EXPECT_EQ(station.tcp.Connections(), 0);
    }
}
