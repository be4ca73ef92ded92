// The network links under the worker: what the datagram link takes as a reply, how long it
// waits, and the boot loader operations of the new hardware over UDP against the simulator.
#include "Crc32.h"
#include "NetAddress.h"
#include "NetBootSimulator.h"
#include "TcpTransport.h"
#include "UdpTransport.h"
#include "arm_usb.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

using namespace SerUpdate;
using namespace std::chrono_literals;
using BootSim::Link;

namespace {

// This file's own loopback address: the suite runs in parallel.
constexpr const char* kLoopback = "127.0.0.3";

// A UDP socket of the test on the loopback address: a scripted device or a stranger.
struct Peer {
    Peer() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, kLoopback, &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~Peer() { ::close(fd); }
    // Waits for one datagram; its text and sender.
    std::string Receive(sockaddr_in& from) {
        char buffer[2048];
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    }
    void SendTo(const sockaddr_in& to, const std::string& text) {
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
    }
    TNetEndpoint Endpoint() const { return {*parseIPv4Address(kLoopback), port}; }
    int fd;
    std::uint16_t port;
};

std::string takeAll(TUdpTransport& link) {
    std::string reply;
    while (link.WaitForReply(100) && link.TakeReply(reply, 512) > 0) {
    }
    return reply;
}

std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

} // namespace

TEST(Crc32, MatchesTheIeeeCheckValue) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
              0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
}

TEST(UdpTransport, TakesOnlyTheFirstReplyFromTheDeviceWithTheRequestsPrefix) {
    Peer device, stranger;
    TUdpTransport link(device.Endpoint());
    ASSERT_TRUE(link.Open().Ok());
    link.SendFrame("0000800003"
                   "0080\r");
    sockaddr_in updater{};
    ASSERT_EQ(device.Receive(updater), "00008000030080\r");
    stranger.SendTo(updater, "0000800003"
                             "STRANGER"); // another port of the same host
    device.SendTo(updater, "0000800002"
                           "WRONG COMMAND"); // an answer to another request
    device.SendTo(updater, "00008");         // too short to carry a prefix
    device.SendTo(updater, "0000800003"
                           "REAL");
    device.SendTo(updater, "0000800003"
                           "DOUBLE"); // a doubled reply
    EXPECT_EQ(takeAll(link), "REAL");
    EXPECT_EQ(link.IgnoredDatagrams(), 4);
    // A doubled reply that arrives after the next request was sent does not answer it.
    link.SendFrame("0000808003"
                   "0080\r");
    device.Receive(updater);
    device.SendTo(updater, "0000800003"
                           "LATE");
    EXPECT_EQ(takeAll(link), "");
}

TEST(UdpTransport, WaitsFromTheMeasuredRoundTripWithinItsBounds) {
    // Only what holds however busy the machine is gets checked: the device's service time is a
    // floor under every round trip, and a busy machine only makes round trips longer.
    BootSim::NetBootSimulator sim(BootSim::kNewHardware);
    sim.Start(Link::Udp, kLoopback);
    const TNetEndpoint device{*parseIPv4Address(kLoopback), sim.Port()};
    // Each request reads another block: a frame sent again is not measured.
    int block = 0;
    const auto readBlocks = [&](TUdpTransport& link, int count) {
        for (int i = 0; i < count; ++i) {
            char frame[16];
            std::snprintf(frame, sizeof frame, "00%06X030080\r", 0x78000 + 128 * (block++ % 64));
            link.SendFrame(frame);
            std::string reply;
            while (reply.size() < 258 && link.WaitForReply(1000) &&
                   link.TakeReply(reply, 512) >= 0) {
            }
            ASSERT_EQ(reply.size(), 258u);
        }
    };
    sim.SetServiceTime(20ms);
    {
        TUdpTransport link(device);
        ASSERT_TRUE(link.Open().Ok());
        EXPECT_EQ(link.ReplyWait(TReplyKind::Data, 2000ms), 500ms); // nothing measured yet
        readBlocks(link, 8);
        EXPECT_GE(link.SmoothedRoundTrip(), 20ms);
        EXPECT_GE(link.ReplyWait(TReplyKind::Data, 2000ms), 20ms);
        EXPECT_LE(link.ReplyWait(TReplyKind::Data, 2000ms), 500ms);
        EXPECT_EQ(link.ReplyWait(TReplyKind::Erase, 5000ms), 5000ms);
    }
    {
        // Round trips of 20 ms or more and a margin of at least half of one reach the ceiling.
        TUdpTransport link(device, TUdpLimits{.MaxWait = 30ms});
        ASSERT_TRUE(link.Open().Ok());
        readBlocks(link, 8);
        EXPECT_EQ(link.ReplyWait(TReplyKind::Data, 2000ms), 30ms);
    }
    sim.SetServiceTime(0ms);
    {
        // Quick round trips stay under a floor far above what loopback takes.
        TUdpTransport link(device, TUdpLimits{.MinWait = 300ms});
        ASSERT_TRUE(link.Open().Ok());
        readBlocks(link, 60);
        EXPECT_EQ(link.ReplyWait(TReplyKind::Acknowledgement, 2000ms), 300ms);
    }
}

// A repeat of the same frame without its reply means the wait was too short: it doubles, up to
// its cap. A reply to a repeated frame may be the first sending's, so it is not measured and
// keeps the doubled wait; only a reply to a frame sent once brings the wait back.
TEST(UdpTransport, DoublesTheWaitAfterEachTimeoutUntilAFrameSentOnceIsAnswered) {
    Peer device;
    // Whatever the round trip measures on a busy machine, the measured wait lies within MinWait
    // and MaxWait, so that the first doubling stays under the cap and the sixth reaches it.
    constexpr TUdpLimits kLimits{.MinWait = 25ms, .MaxWait = 500ms, .BackoffWait = 1500ms};
    static_assert(2 * kLimits.MaxWait < kLimits.BackoffWait);
    static_assert(kLimits.MinWait * (1 << 6) >= kLimits.BackoffWait);
    TUdpTransport link(device.Endpoint(), kLimits);
    ASSERT_TRUE(link.Open().Ok());
    sockaddr_in updater{};
    // Sends a read of block n; the device answers with the text given, or stays silent.
    const auto ask = [&](int n, const char* answer = nullptr) {
        char frame[16];
        std::snprintf(frame, sizeof frame, "00%06X030080\r", 0x8000 + 128 * n);
        link.SendFrame(frame);
        EXPECT_EQ(device.Receive(updater), frame);
        if (answer) {
            device.SendTo(updater, std::string(frame, kReplyPrefixLength) + answer);
            EXPECT_EQ(takeAll(link), answer);
        }
    };
    const auto wait = [&](std::chrono::milliseconds configured = 2000ms) {
        return link.ReplyWait(TReplyKind::Data, configured);
    };
    ask(0);
    ask(0); // a device that never answered is more likely silent than slow
    EXPECT_EQ(wait(), 500ms);
    ask(0, "late");
    EXPECT_EQ(link.SmoothedRoundTrip(), 0us) << "a reply to a repeat is not measured";
    ask(1, "fresh");
    const auto measured = wait();
    ASSERT_GE(measured, kLimits.MinWait);
    ASSERT_LE(measured, kLimits.MaxWait);
    ask(2);
    for (int timeouts = 1; timeouts <= 6; ++timeouts) {
        ask(2);
        EXPECT_EQ(link.Backoff(), timeouts);
        EXPECT_EQ(wait(), std::min(measured * (1 << timeouts), kLimits.BackoffWait)) << timeouts;
    }
    EXPECT_EQ(wait(), kLimits.BackoffWait) << "six timeouts reach the cap";
    EXPECT_EQ(wait(60ms), 60ms) << "never over the worker's own limit";
    EXPECT_EQ(link.ReplyWait(TReplyKind::Erase, 5000ms), 5000ms);
    ask(2, "late");
    EXPECT_EQ(wait(), kLimits.BackoffWait) << "a reply to a repeat keeps the doubled wait";
    ask(3, "wrong");
    EXPECT_EQ(link.Backoff(), 0) << "a frame sent once and answered is measured";
    EXPECT_LE(wait(), kLimits.MaxWait) << "back to the measured wait";
    ask(3); // answered, though not as the worker wanted: not a timeout
    EXPECT_EQ(link.Backoff(), 0);
}

TEST(UdpTransport, AnAddressNoDeviceCanHaveIsRefusedBeforeSending) {
    for (const char* address : {"0.0.0.0", "224.0.0.1", "255.255.255.255"}) {
        TUdpTransport link({*parseIPv4Address(address), 2007});
        const TLinkStatus status = link.Open();
        EXPECT_EQ(status.Fault, TLinkFault::AddressUnusable) << address;
    }
}

// The operations of the new hardware, in the order a job runs them, over a lossy link.
TEST(UdpWorker, RunsTheNewHardwareOperationsOverALossyLink) {
    BootSim::NetBootSimulator sim(BootSim::kNewHardware);
    sim.Start(Link::Udp, kLoopback);
    sim.SetLoss(0.05, 3);
    sim.SetStaleEvery(4);
    const std::uint32_t firmwareStart = 0x8000;
    const std::vector<std::uint8_t> image = randomBytes(3000, 5);
    const std::string file = testing::TempDir() + "udp_worker_image.sim";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), out);
    std::fclose(out);

    TReplyLimits limits;
    Tarm_SER worker(
        std::make_unique<TUdpTransport>(TNetEndpoint{*parseIPv4Address(kLoopback), sim.Port()}),
        limits);
    worker.Start();
    const auto run = [&worker](int started) {
        EXPECT_EQ(started, kStarted);
        EXPECT_TRUE(worker.WaitUntilIdle(30s));
        return !worker.Failed;
    };
    ASSERT_TRUE(run(worker.StartProtectionRead(0x78000)));
    EXPECT_EQ(worker.ProtectionWord, 0u);
    EXPECT_EQ(worker.PortFault(), TLinkFault::None);
    ASSERT_TRUE(run(worker.StartErase(firmwareStart, 24)));
    worker.FileName = file;
    std::uint32_t size = 0;
    ASSERT_TRUE(run(worker.StartWriteFromFile({firmwareStart, 0x67FFF}, size)));
    EXPECT_EQ(size, image.size());
    std::uint32_t crc = 0;
    std::uint64_t length = 0;
    ASSERT_TRUE(crc32OfFile(file, crc, length));
    ASSERT_TRUE(run(worker.StartCheckWord(0x0B, 0x78100, crc, std::uint32_t(length))));
    sim.SetLoss(0); // neither of the last two is repeated: each must arrive to be seen
    ASSERT_TRUE(run(worker.StartGoToApplication()));
    ASSERT_TRUE(run(worker.StartGoToBoot(sim.ApplicationPort())));
    std::remove(file.c_str());

    EXPECT_EQ(sim.Memory(firmwareStart, std::uint32_t(image.size())), image);
    EXPECT_EQ(sim.Memory(firmwareStart + 3000, 72), std::vector<std::uint8_t>(72, 0));  // padding
    EXPECT_EQ(sim.Memory(firmwareStart + 3072, 8), std::vector<std::uint8_t>(8, 0xFF)); // erased
    const std::vector<std::uint8_t> checkWord = {std::uint8_t(crc >> 24),
                                                 std::uint8_t(crc >> 16),
                                                 std::uint8_t(crc >> 8),
                                                 std::uint8_t(crc),
                                                 0,
                                                 0,
                                                 0x0B,
                                                 0xB8};
    EXPECT_EQ(sim.Memory(0x78100, 8), checkWord);
    EXPECT_GT(sim.LostDatagrams(), 0);
    bool erased = false, leftBoot = false;
    for (const std::string& frame : sim.Frames()) {
        erased = erased || frame == "00008000040018";
        leftBoot = leftBoot || frame == "00000000"
                                        "0A0000";
    }
    EXPECT_TRUE(erased);
    EXPECT_TRUE(leftBoot);
    // The go-to-boot datagram has no reply: give the simulator's thread time to take it in.
    for (int i = 0; i < 200 && sim.ApplicationFrames().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sim.ApplicationFrames(), std::vector<std::string>{"00000000090000"});
}

TEST(UdpWorker, ASilentDeviceEndsTheReadAfterItsTriesAndGoToApplicationStillSucceeds) {
    BootSim::NetBootSimulator sim(BootSim::kNewHardware);
    sim.Start(Link::Udp, kLoopback);
    sim.SetSilent(true);
    TReplyLimits limits;
    limits.MaxTries = 3;
    Tarm_SER worker(
        std::make_unique<TUdpTransport>(TNetEndpoint{*parseIPv4Address(kLoopback), sim.Port()},
                                        TUdpLimits{.FirstWait = 50ms}),
        limits);
    worker.Start();
    ASSERT_EQ(worker.StartProtectionRead(0x78000), kStarted);
    ASSERT_TRUE(worker.WaitUntilIdle(10s));
    EXPECT_TRUE(worker.Failed);
    EXPECT_EQ(sim.Frames().size(), 3u);
    ASSERT_EQ(worker.StartGoToApplication(), kStarted);
    ASSERT_TRUE(worker.WaitUntilIdle(10s));
    EXPECT_FALSE(worker.Failed); // the device may have left its boot loader already
}

// The simulator in application mode, as the fleet's tests use it: after 0A the boot port is
// silent; 09 on the application port brings the boot loader back once its delay has passed.
TEST(UdpWorker, ApplicationModeFallsSilentAfterStartAndComesBackAfterGoToBoot) {
    BootSim::NetBootSimulator sim(BootSim::kNewHardware);
    sim.Start(Link::Udp, kLoopback);
    sim.SetApplicationMode(200ms);
    TReplyLimits limits;
    limits.MaxTries = 2;
    Tarm_SER worker(
        std::make_unique<TUdpTransport>(TNetEndpoint{*parseIPv4Address(kLoopback), sim.Port()},
                                        TUdpLimits{.FirstWait = 20ms}),
        limits);
    worker.Start();
    const auto answers = [&worker] {
        EXPECT_EQ(worker.StartProtectionRead(0x78000), kStarted);
        EXPECT_TRUE(worker.WaitUntilIdle(10s));
        return !worker.Failed;
    };
    EXPECT_TRUE(answers());
    ASSERT_EQ(worker.StartGoToApplication(), kStarted);
    ASSERT_TRUE(worker.WaitUntilIdle(10s));
    EXPECT_TRUE(sim.RunningApplication());
    EXPECT_FALSE(answers());
    ASSERT_EQ(worker.StartGoToBoot(sim.ApplicationPort()), kStarted);
    ASSERT_TRUE(worker.WaitUntilIdle(10s));
    bool back = false;
    for (int i = 0; i < 100 && !back; ++i)
        back = answers();
    EXPECT_TRUE(back);
    EXPECT_FALSE(sim.RunningApplication());
}

// The old hardware's boot loader knows writing and reading only: over TCP the simulator refuses
// the check word and the start of the application, and writes nothing for them.
TEST(TcpWorker, TheOldHardwareRefusesCheckWordAndStartOfTheApplication) {
    BootSim::NetBootSimulator sim(BootSim::kOldHardware);
    sim.Start(Link::Tcp, kLoopback);
    TReplyLimits limits;
    limits.MaxTries = 2;
    limits.AckSilence = 300ms;
    Tarm_SER worker(
        std::make_unique<TTcpTransport>(TNetEndpoint{*parseIPv4Address(kLoopback), sim.Port()}),
        limits);
    worker.Start();
    ASSERT_EQ(worker.StartCheckWord(0x0B, 0x03E000, 0x12345678, 100), kStarted);
    ASSERT_TRUE(worker.WaitUntilIdle(10s));
    EXPECT_TRUE(worker.Failed);
    EXPECT_EQ(sim.Memory(0x03E000, 8), std::vector<std::uint8_t>(8, 0xFF));
    ASSERT_EQ(worker.StartGoToApplication(), kStarted);
    ASSERT_TRUE(worker.WaitUntilIdle(10s));
    ASSERT_EQ(worker.StartProtectionRead(), kStarted);
    ASSERT_TRUE(worker.WaitUntilIdle(10s));
    EXPECT_FALSE(worker.Failed) << "the boot loader still answers: it did not start anything";
}
