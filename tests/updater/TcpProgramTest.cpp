// The real TCP_52816_Update program: answers without a display, and batch runs against the
// simulated converter on 127.0.0.4 with the program's own limits and pauses.
#include "NetBootSimulator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

// A peer on this file's loopback address that accepts connections and sends text to each of
// them for ever, as fast as it is taken, whatever it is sent.
class StreamingPeer {
public:
    explicit StreamingPeer(std::string text) : text_(std::move(text)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, kLoopback, &address.sin_addr);
        socklen_t length = sizeof address;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamingPeer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    unsigned short Port() const { return port_; }

private:
    void serve() {
        std::vector<int> clients;
        const std::string chunk = [this] {
            std::string c;
            while (c.size() < 4096)
                c += text_;
            return c;
        }();
        char junk[1024];
        while (!stop_) {
            pollfd fd{listen_, POLLIN, 0};
            if (::poll(&fd, 1, 0) > 0)
                clients.push_back(::accept(listen_, nullptr, nullptr));
            for (int client : clients) {
                while (::recv(client, junk, sizeof junk, MSG_DONTWAIT) > 0) {
                }
                ::send(client, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int client : clients)
            ::close(client);
    }

    std::string text_;
    int listen_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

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

TEST(TcpProgram, AnAddressThisMachineCannotUseEndsWithCode3AndSendsNothing) {
    QTemporaryDir dir;
    const ProgramRun run = runProgram(
        {QStringLiteral("--address"), QStringLiteral("255.255.255.255"),
         QStringLiteral("--firmware"), writeFile(dir, "f.sim", 100), QStringLiteral("--batch")});
    EXPECT_EQ(run.Code, 3) << run.Err;
    // In the words of a network link, not the serial line's "port not found".
    EXPECT_EQ(run.Out,
              "result=error stage=init code=3 port=255.255.255.255:2007 reason=address not usable\n");
}

// A peer that streams line ends, junk or hex digits for ever and never a reply is given up on
// like a silent one, at the reply limit of each try: writing and reading runs both end, with
// "no answer".
TEST(TcpProgram, APeerThatStreamsAnythingButAReplyIsGivenUpOn) {
    QTemporaryDir dir;
    const QString firmware = writeFile(dir, "sim52816.sim", 300);
    const std::string streams[] = {"\r\n", "GARBAGE-", "0123456789ABCDEF"};
    for (const std::string& text : streams) {
        for (const bool reading : {false, true}) {
            const StreamingPeer peer(text);
            ASSERT_NE(peer.Port(), 0);
            QStringList args = {QStringLiteral("--address"), QString::fromLatin1(kLoopback),
                                QStringLiteral("--port"),    QString::number(peer.Port()),
                                QStringLiteral("--retries"), QStringLiteral("2"),
                                QStringLiteral("--batch")};
            if (reading)
                args << QStringLiteral("--read-config") << dir.filePath(QStringLiteral("out.bin"));
            else
                args << QStringLiteral("--firmware") << firmware;
            const ProgramRun run = runProgram(args);
            const std::string what = testing::PrintToString(text) + (reading ? " read" : " write");
            EXPECT_EQ(run.Code, 6) << what << run.Err;
            EXPECT_EQ(run.Out.rfind("result=error stage=init code=6 ", 0), 0u) << what << run.Out;
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.bin")))) << what;
        }
    }
}

// The firmware file is replaced as soon as the device is first asked anything: the device, the
// read-back, the log and the result describe the bytes read at the start; no read-back file.
TEST(TcpProgram, AFileReplacedDuringTheRunIsNotReadAgain) {
    QTemporaryDir dir;
    const QString firmware = writeFile(dir, "sim52816.sim", 3000);
    QFile original(firmware);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const auto replaced = std::make_shared<std::atomic<bool>>(false);
    BootSim::NetBootSimulator sim;
    sim.SetFrameHook([path = firmware.toStdString(), replaced](const std::string&) {
        if (!replaced->exchange(true))
            std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(1000, 'X');
    });
    sim.Start(BootSim::Link::Tcp, kLoopback);
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const ProgramRun run = runProgram(
        {QStringLiteral("--address"), QString::fromLatin1(kLoopback), QStringLiteral("--port"),
         QString::number(sim.Port()), QStringLiteral("--firmware"), firmware,
         QStringLiteral("--verify"), QStringLiteral("--batch"), QStringLiteral("--log"), log});
    ASSERT_EQ(run.Code, 0) << run.Err;
    ASSERT_TRUE(*replaced);
    EXPECT_EQ(run.Out.rfind("result=ok firmware=ok", 0), 0u) << run.Out;
    const std::vector<std::uint8_t> held = sim.Memory(0x4000, 3000);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(held.data()), 3000), bytes);
    QFile record(log);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray text = record.readAll();
    EXPECT_TRUE(
        text.contains("sha256=" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
        << text.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.b79")}, QDir::Files), QStringList{});
}
