// The serial port on its Win32 backend, run under Wine by updater_wine_tests: the COM port named by
// SER52816_TEST_PORT is linked to the simulated boot loader's pseudo-terminal.
#include "BootFrames.h"
#include "CommInt.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace SerUpdate;
using Clock = std::chrono::steady_clock;

namespace {

std::string testPort() {
    const char* port = std::getenv("SER52816_TEST_PORT");
    return port ? std::string(R"(\\.\)") + port : std::string();
}

// The port as the worker opens it: 115200 bit/s, 8N1, no flow control.
void configure(TComm& port, const std::string& name) {
    port.SetBaudRate(TBaudrate::br115200);
    port.SetDatabits(TDatabits::da8);
    port.SetDeviceName(name);
    port.SetFlowControl(TFlowControl::fcNone);
    port.SetParity(TParity::paNone);
    port.SetStopbits(TStopbits::sb10);
}

std::string errorOf(TComm& port) {
    try {
        port.Open();
    } catch (const ECommError& e) {
        return e.what();
    }
    return "no error";
}

class WinComm : public ::testing::Test {
protected:
    void SetUp() override {
        if (testPort().empty())
            GTEST_SKIP() << "SER52816_TEST_PORT names no COM port";
        configure(port, testPort());
    }
    // Asks the simulator for the protection block and collects its 258-character reply with
    // WaitForInput and ReadBytes, as the worker does.
    std::string ReadProtectionBlock() {
        const std::string frame = buildCommandFrame(0, 0x03F000, "03", 128);
        EXPECT_EQ(port.WriteBytes(frame.data(), int(frame.size())), int(frame.size()));
        std::string reply;
        while (reply.size() < 258 && port.WaitForInput(1000)) {
            char buffer[300];
            const int n = port.ReadBytes(buffer, int(sizeof buffer));
            reply.append(buffer, std::size_t(n));
        }
        return reply;
    }
    TComm port;
};

TEST_F(WinComm, OpensOnceAndRefusesASecondOpen) {
    port.Open();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(errorOf(port), "Port already assigned (open) (Error: -1) ");
    EXPECT_TRUE(port.IsOpen());
    EXPECT_NO_THROW(port.SetDtrLine(true)); // a pseudo-terminal has no DTR; that is accepted
    TBlock block;
    EXPECT_TRUE(decodeDataReply(ReadProtectionBlock(), block));
}

DCB driverSettings(const TComm& port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(::GetCommState(reinterpret_cast<HANDLE>(port.Handle()), &dcb));
    return dcb;
}

// The DCB carries the line settings; a change while open reaches the driver at once.
TEST_F(WinComm, LineSettingsReachTheDriver) {
    port.Open();
    DCB dcb = driverSettings(port);
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    // (A Linux pseudo-terminal keeps 8 bits without parity whatever it is told.)
    port.SetBaudRate(TBaudrate::br9600);
    port.SetStopbits(TStopbits::sb20);
    dcb = driverSettings(port);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
}

TEST_F(WinComm, RefusesWhatIsNotASerialPort) {
    TComm file;
    configure(file, R"(C:\windows\win.ini)");
    EXPECT_EQ(errorOf(file), "Invalid device handle, access denied (Error: -1) ");
    EXPECT_FALSE(file.IsOpen());
    TComm absent;
    configure(absent, R"(\\.\COM199)");
    EXPECT_EQ(errorOf(absent), "Error accessing specified device (Error: 2) ");
    EXPECT_EQ(classifyOpenError(2), TOpenFault::NotFound);
    EXPECT_EQ(absent.QueuedInputCount(), -1);
    try {
        absent.SetDtrLine(true);
        ADD_FAILURE() << "no error";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "Port not open, unable to complete operation (Error: -1) ");
    }
}

// WaitForInput takes the first byte of a reply early; it must reach the reader in its place.
TEST_F(WinComm, ReadsReturnAtOnceAndRepliesArriveWhole) {
    port.Open();
    char buffer[16];
    EXPECT_EQ(port.ReadBytes(buffer, int(sizeof buffer)), 0);
    EXPECT_FALSE(port.WaitForInput(100));
    for (int i = 0; i < 3; ++i) {
        const std::string reply = ReadProtectionBlock();
        TBlock block;
        EXPECT_EQ(reply.size(), 258u);
        EXPECT_TRUE(decodeDataReply(reply, block)) << reply;
    }
}

TEST_F(WinComm, ClearInputDiscardsWhatWaits) {
    port.Open();
    const std::string frame = buildCommandFrame(0, 0x03F000, "03", 128);
    port.WriteBytes(frame.data(), int(frame.size()));
    ASSERT_TRUE(port.WaitForInput(1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(port.QueuedInputCount(), 0);
    port.ClearInput();
    EXPECT_EQ(port.QueuedInputCount(), 0);
    char buffer[300];
    EXPECT_EQ(port.ReadBytes(buffer, int(sizeof buffer)), 0);
}

TEST_F(WinComm, ClosesWithItsWatcherAndOpensAgain) {
    port.Open();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.QueuedInputCount(), -1);
    port.Open();
    TBlock block;
    EXPECT_TRUE(decodeDataReply(ReadProtectionBlock(), block));
}

} // namespace
