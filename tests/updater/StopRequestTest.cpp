// A stop request given to a run: the sequence (over TCP), a reading run (over the serial line)
// and an Ethernet job (over UDP) each end as "interrupted" once the block in flight has had its
// answer, and ask the device nothing new after it. The device itself raises the request when its
// fifth frame comes in, so no timing decides the outcome.
#include "ExitCodes.h"
#include "NetBootSimulator.h"
#include "TcpUpdate.h"
#include "UnitReading.h"
#include "UpdateSequence.h"
#include "EthernetReport.h"
#include "JobDevice.h"

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace SerUpdate;
using namespace std::chrono_literals;

namespace {

// This file's own loopback address.
constexpr const char* kLoopback = "127.0.0.31";
// The frame whose arrival raises the stop request.
constexpr std::size_t kStopAtFrame = 5;

struct QuietView : TUpdateView {
    void Show_Status(TInitStatus, TStageStatus, TStageStatus) override {}
    void Show_Progress(int) override {}
    void Set_Progress_Timer(bool) override {}
    void Process_Messages() override {}
};

TReplyLimits fastLimits() {
    TReplyLimits limits;
    limits.AckSilence = 300ms;
    limits.DataReply = 300ms;
    limits.RetryPause = 1ms;
    return limits;
}

TNetEndpoint loopbackEndpoint(std::uint16_t port) {
    in_addr address{};
    ::inet_pton(AF_INET, kLoopback, &address);
    return {ntohl(address.s_addr), port};
}

// What a run ended with, and the frames its device saw.
struct StopOutcome {
    TOutcome Outcome;
    std::vector<std::string> Frames;
};

// Raises stop when the fifth frame arrives.
std::function<void(const std::string&)> stopAtFifthFrame(std::atomic<bool>& stop) {
    auto seen = std::make_shared<std::size_t>(0);
    return [&stop, seen](const std::string&) {
        if (++*seen == kStopAtFrame)
            stop = true;
    };
}

StopOutcome sequenceOverTcp(const std::string& firmware, std::atomic<bool>& stop) {
    BootSim::NetBootSimulator device;
    device.SetFrameHook(stopAtFifthFrame(stop));
    device.Start(BootSim::Link::Tcp, kLoopback);
    TUpdateArgs args;
    args.Port_Device = std::string(kLoopback) + ":" + std::to_string(device.Port());
    args.Write_Firmware = args.Read_Firmware = true;
    args.Firmware_File = firmware;
    QuietView view;
    TUpdateSequence sequence(args, view, {5ms, 5ms}, fastLimits());
    sequence.SetTransportFactory(tcpTransportFactory(loopbackEndpoint(device.Port())));
    sequence.SetStop(&stop);
    sequence.Auto_Update();
    return {sequence.Outcome(), device.Frames()};
}

StopOutcome readingOverSerial(const std::string& out, std::atomic<bool>& stop) {
    BootSim::BootSimulator device;
    device.SetFrameHook(stopAtFifthFrame(stop));
    device.Start();
    QuietView view;
    TUnitReader reader(
        oldHardware(),
        [&] { return std::make_unique<Tarm_SER>(device.SlavePath(), fastLimits()); },
        device.SlavePath(), view);
    reader.SetStop(&stop);
    TReadOptions read;
    read.Action = TReadAction::ReadFirmware;
    read.File = out;
    read.Length = 4096;
    const TReadResult result = reader.Run(read, {});
    return {result.Outcome, device.Frames()};
}

StopOutcome ethernetJobOverUdp(const std::string& firmware, std::atomic<bool>& stop) {
    BootSim::NetBootSimulator device(BootSim::kNewHardware);
    device.SetFrameHook(stopAtFifthFrame(stop));
    device.Start(BootSim::Link::Udp, kLoopback);
    TJob job;
    job.DeviceAddress = {127, 0, 0, 31};
    job.BootPort = device.Port();
    job.ApplicationPort = device.ApplicationPort();
    job.ProtectionAddress = kNewProtectionAddress;
    TJobOperation op;
    op.Address = job.DeviceAddress;
    op.Port = device.Port();
    op.FileName = firmware;
    op.StartAddress = kNewFirmwareArea.First;
    op.ReadBack = true;
    job.Operations = {op};
    TRunner run(job, udpDeviceFactory(fastLimits()));
    run.SetStop(&stop);
    run.Run();
    return {run.Outcome(), device.Frames()};
}

struct StopCase {
    const char* name;
    std::function<StopOutcome(const QTemporaryDir&, std::atomic<bool>&)> run;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopRequest : public ::testing::TestWithParam<StopCase> {};

} // namespace

TEST_P(StopRequest, EndsTheRunAfterTheBlockInFlight) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile file(dir.filePath(QStringLiteral("fw.sim")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, '\x5A'));
    }
    std::atomic<bool> stop{false};
    const StopOutcome r = GetParam().run(dir, stop);
    ASSERT_TRUE(stop);
    EXPECT_EQ(r.Outcome.ExitCode, Quillon::kExitInterrupted);
    EXPECT_EQ(r.Outcome.Message.rfind("interrupted", 0), 0u) << r.Outcome.Message;
    ASSERT_GE(r.Frames.size(), kStopAtFrame);
    // Only the block in flight may have been asked for again (a datagram link repeats a request
    // whose reply is late); nothing new.
    for (std::size_t i = kStopAtFrame; i < r.Frames.size(); ++i)
        EXPECT_EQ(r.Frames[i], r.Frames[kStopAtFrame - 1]) << "frame " << i;
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.bin"))));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StopRequest,
    ::testing::Values(
        StopCase{"sequenceOverTcp",
                 [](const QTemporaryDir& dir, std::atomic<bool>& stop) {
                     return sequenceOverTcp(dir.filePath(QStringLiteral("fw.sim")).toStdString(),
                                            stop);
                 }},
        StopCase{"readingOverSerial",
                 [](const QTemporaryDir& dir, std::atomic<bool>& stop) {
                     return readingOverSerial(
                         dir.filePath(QStringLiteral("out.bin")).toStdString(), stop);
                 }},
        StopCase{"ethernetJobOverUdp",
                 [](const QTemporaryDir& dir, std::atomic<bool>& stop) {
                     return ethernetJobOverUdp(
                         dir.filePath(QStringLiteral("fw.sim")).toStdString(), stop);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });
