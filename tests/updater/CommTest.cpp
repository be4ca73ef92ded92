#include "BootSimulator.h"
#include "CommInt.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

using namespace SerUpdate;

namespace {

// Runs action and returns the ECommError it raised; fails the test when it raised none.
template <typename F> ECommError raisedBy(F&& action) {
    // Other exception types are not caught here; they go on to GoogleTest, which fails the test
    // with them.
    try {
        action();
    } catch (const ECommError& error) {
        return error;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a placeholder error
    // is still returned for the caller's comparison.
    ADD_FAILURE() << "no ECommError raised";
    return ECommError("none", 0);
}

class CommTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.Start();
        port.SetDeviceName(sim.SlavePath());
    }
    termios lineSettings() const {
        // Zeroed first, so that a failed tcgetattr gives empty settings instead of random ones.
        // The port must be open for its handle to mean anything.
        termios tio{};
        ::tcgetattr(int(port.Handle()), &tio);
        return tio;
    }
    // Members are destroyed in reverse order: the port goes first, while the simulator at the
    // other end still exists.
    BootSim::BootSimulator sim;
    TComm port;
};

} // namespace

TEST(CommError, MessageIsTextThenCode) {
    EXPECT_STREQ(ECommError(CommText::PortOpen, -1).what(),
                 "Port already assigned (open) (Error: -1) ");
    const ECommError error(CommText::AccessDevice, 2);
    EXPECT_STREQ(error.what(), "Error accessing specified device (Error: 2) ");
    EXPECT_EQ(error.ErrorCode, 2);
}

TEST(CommPortNames, ComNamesMapByTheFixedTable) {
    // COM1 to 32 become ttyS, 33 to 64 ttyUSB and 65 to 96 ttyACM, each group counted from 0:
    // COM64 gives 64 - 33 = 31, so ttyUSB31. The prefix is required and letter case is ignored.
    // Names outside the table come back unchanged, to be used as paths.
    const std::pair<const char*, const char*> cases[] = {
        {R"(\\.\COM1)", "/dev/ttyS0"},
        {R"(\\.\COM32)", "/dev/ttyS31"},
        {R"(\\.\COM33)", "/dev/ttyUSB0"},
        {R"(\\.\COM64)", "/dev/ttyUSB31"},
        {R"(\\.\COM65)", "/dev/ttyACM0"},
        {R"(\\.\COM96)", "/dev/ttyACM31"},
        {R"(\\.\com3)", "/dev/ttyS2"},
        {R"(\\.\COM97)", R"(\\.\COM97)"},
        {R"(\\.\COM0)", R"(\\.\COM0)"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"COM3", "COM3"},
    };
    for (const auto& [name, device] : cases)
        EXPECT_EQ(devicePathForPort(name), device) << name;
    // The second argument takes the place of /dev as the device folder.
    EXPECT_EQ(devicePathForPort(R"(\\.\COM34)", "/tmp/devs"), "/tmp/devs/ttyUSB1");
}

TEST(CommDefaults, AreThoseOfAClosedNewPort) {
    TComm port;
    EXPECT_EQ(port.DeviceName(), "Com2");
    EXPECT_EQ(port.ReadTimeout(), 1000);
    EXPECT_EQ(port.WriteBufSize(), 2048);
    EXPECT_EQ(port.BaudRate(), TBaudrate::br9600);
    EXPECT_EQ(port.FlowControl(), TFlowControl::fcDefault);
    EXPECT_EQ(port.MonitorEvents(), kAllCommEvents);
    EXPECT_EQ(port.EventChars().XoffChar(), 19);
    EXPECT_FALSE(port.IsOpen());
    // -1 tells a closed port from an open one with nothing queued, which gives 0.
    EXPECT_EQ(port.QueuedInputCount(), -1);
    port.ClearInput(); // nothing on a closed port
    const auto error = raisedBy([&] { port.SetDtrLine(true); });
    EXPECT_STREQ(error.what(), "Port not open, unable to complete operation (Error: -1) ");
}

TEST(CommOpen, FailuresLeaveThePortClosed) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain"));
    // The temporary QFile closes at the end of the statement and leaves an empty plain file. It
    // can be opened but is no serial device, so the refusal has code -1 and not an errno.
    QFile(file).open(QIODevice::WriteOnly);
    struct Case {
        std::string device;
        std::string message;
    } cases[] = {
        {file.toStdString(), "Invalid device handle, access denied (Error: -1) "},
        {dir.filePath(QStringLiteral("missing")).toStdString(),
         "Error accessing specified device (Error: " + std::to_string(ENOENT) + ") "},
    };
    for (const auto& c : cases) {
        TComm port;
        port.SetDeviceName(c.device);
        EXPECT_EQ(raisedBy([&] { port.Open(); }).what(), c.message);
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(CommTest, OpenTwiceRaisesAndKeepsThePortUsable) {
    port.Open();
    const auto error = raisedBy([&] { port.Open(); });
    EXPECT_EQ(error.ErrorCode, -1);
    EXPECT_STREQ(error.what(), "Port already assigned (open) (Error: -1) ");
    ASSERT_TRUE(port.IsOpen());
    const char frame[] = "0003F000030080\r";
    // 14 characters and the carriage return; the string's closing null is not sent.
    EXPECT_EQ(port.WriteBytes(frame, 15), 15);
    ASSERT_TRUE(port.WaitForInput(1000));
    // The reply may arrive in pieces, so this waits up to 100 times 10 ms for the rest.
    for (int i = 0; i < 100 && port.QueuedInputCount() < 258; ++i)
        port.WaitForInput(10);
    // The frame asks for 0x80 = 128 bytes. Each comes as two hex digits, and a two-digit checksum
    // follows: 256 + 2 = 258.
    EXPECT_EQ(port.QueuedInputCount(), 258);
    EXPECT_EQ(sim.Frames(), std::vector<std::string>{"0003F000030080"});
}

TEST_F(CommTest, PortHeldByAnotherProgramIsBusy) {
    // A flock belongs to the open file description, so a second open in this same process
    // conflicts just as another program's would.
    const int other = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const auto error = raisedBy([&] { port.Open(); });
    EXPECT_STREQ(
        error.what(),
        ("Error accessing specified device (Error: " + std::to_string(EWOULDBLOCK) + ") ").c_str());
    EXPECT_FALSE(port.IsOpen());
    ::close(other);
    // Closing the other descriptor dropped its lock. The same port object must open now, with
    // nothing left over from the failed try.
    port.Open();
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(CommTest, OpenSetsRawLineAndDtrWorksWithoutModemLines) {
    port.SetBaudRate(TBaudrate::br115200); // closed: only stored
    port.SetFlowControl(TFlowControl::fcNone);
    port.Open();
    termios tio = lineSettings();
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B115200));
    // ICANON would hold input back until a line end, ECHO would send the unit's replies back to
    // it, and ISIG would turn some received bytes into signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(port.XonLimit(), 1024);
    EXPECT_EQ(port.XoffLimit(), 1024);
    EXPECT_NO_THROW(port.SetDtrLine(true)); // a pty has no DTR: ENOTTY is accepted

    port.SetBaudRate(TBaudrate::br9600); // open: applied at once
    port.SetStopbits(TStopbits::sb20);
    // The struct is a copy, so it has to be fetched again to show the new settings.
    tio = lineSettings();
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B9600));
    EXPECT_EQ(tio.c_cflag & CSTOPB, tcflag_t(CSTOPB));
    // A pty keeps no parity: the driver's refusal is reported, not ignored.
    EXPECT_EQ(raisedBy([&] { port.SetParity(TParity::paEven); }).ErrorCode, EINVAL);
    port.SetParity(TParity::paNone);
    EXPECT_NO_THROW(port.SetBaudRate(TBaudrate::br14400)); // no B-constant: set through termios2
}

TEST_F(CommTest, SettingsThatNeedAClosedPortRaiseWhileOpen) {
    port.Open();
    const std::string name = port.DeviceName();
    // Setting the name the port already has is no change and is accepted while open.
    EXPECT_NO_THROW(port.SetDeviceName(name));
    EXPECT_EQ(raisedBy([&] { port.SetDeviceName("/dev/null"); }).ErrorCode, -1);
    EXPECT_EQ(port.DeviceName(), name);
    EXPECT_EQ(raisedBy([&] { port.SetReadBufSize(8192); }).ErrorCode, -1);
    EXPECT_EQ(raisedBy([&] { port.SetMonitorEvents({TCommEventType::evRxChar}); }).ErrorCode, -1);
    EXPECT_EQ(port.ReadBufSize(), 4096);
    port.SetReadTimeout(5); // timeouts may change at any time
    EXPECT_EQ(port.ReadTimeout(), 5);
}

TEST_F(CommTest, ReadWithNothingQueuedReturnsAtOnce) {
    // With an hour's read limit, a read that waited for input would not end within the test's
    // own time limit.
    port.SetReadTimeout(3600000);
    port.Open();
    char buffer[16];
    EXPECT_EQ(port.ReadBytes(buffer, sizeof buffer), 0);
    EXPECT_EQ(port.QueuedInputCount(), 0);
}

TEST_F(CommTest, VanishedDeviceRaisesReadAndWriteErrorsAndClosesCleanly) {
    port.Open();
    sim.Vanish();
    ASSERT_TRUE(port.WaitForInput(1000)); // the hang-up wakes a waiter
    EXPECT_EQ(raisedBy([&] { port.QueuedInputCount(); }).ErrorCode, EIO);
    char buffer[8];
    EXPECT_STREQ(raisedBy([&] { port.ReadBytes(buffer, 8); }).what(), "Read error (Error: 5) ");
    // rfind with position 0 tests how the text starts; the error code after it is left open.
    EXPECT_EQ(
        std::string(raisedBy([&] { port.WriteBytes("x", 1); }).what()).rfind("Write error", 0), 0u);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(CommTest, ReceivedCharactersReachOnRxCharInTheMainThread) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    int received = 0;
    QThread* handlerThread = nullptr;
    // The window layer hands events to Qt's main thread like this.
    port.SetMainThreadRunner([&app](std::function<void()> job) {
        QMetaObject::invokeMethod(&app, std::move(job), Qt::QueuedConnection);
    });
    port.OnRxChar = [&](TCustomComm*, int count) {
        received = count;
        handlerThread = QThread::currentThread();
    };
    port.Open();
    ASSERT_EQ(port.WriteBytes("0003F000030080\r", 15), 15);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (received == 0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_GT(received, 0);
    EXPECT_EQ(handlerThread, app.thread());
    // The port belongs to the fixture and outlives app and the locals its handlers refer to, so it
    // is closed while they still exist.
    port.Close();
}
