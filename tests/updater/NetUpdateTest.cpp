// The flasher's sequence over the network links against the simulated converter: one table of
// runs, over TCP (TCP_52816_Update's link) and over UDP (the datagram link), each outcome from its
// real cause.
#include "BatchRun.h"
#include "NetBootSimulator.h"
#include "TcpUpdate.h"
#include "UdpTransport.h"
#include "UpdateSequence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace SerUpdate;
using namespace std::chrono_literals;
using BootSim::Fault;
using BootSim::Link;

namespace {

// This file's own loopback address: the suite runs in parallel.
constexpr const char* kLoopback = "127.0.0.2";
constexpr TSequenceTiming kFastTiming{5ms, 5ms};

// Shortens just the two waits that a silent or garbling device runs into, so the failing scenarios
// end quickly; the other limits keep their defaults.
TReplyLimits fastLimits() {
    TReplyLimits limits;
    limits.AckSilence = 200ms;
    limits.DataReply = 200ms;
    return limits;
}

// The generator is seeded by the caller, so the same size and seed give the same bytes on each run
// and a failure can be repeated.
QByteArray randomBytes(int size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (auto& b : bytes)
        b = char(random());
    return bytes;
}

// Opening with WriteOnly truncates, so a scenario can call this again on a bench file to replace
// its contents. ASSERT_TRUE returns from this helper alone: the failure is recorded, but the
// caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A port on the loopback address where nothing listens.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves sin_port at 0, which makes bind pick a free port; getsockname
    // then tells which one. The socket never listens and is closed before the return, so a
    // connection to that port is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, kLoopback, &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A simulated converter (old hardware) on the loopback address, with a firmware file and a bank
// list.
struct NetBench {
    // Start comes before Device is filled, because the endpoint takes the port from the started
    // simulator. Counted in blocks of 128 bytes, 5000 bytes are 39 blocks and 8 bytes over, and 26
    // bytes are less than one block, so both images end in a partial block.
    explicit NetBench(Link link) : LinkKind(link) {
        Firmware = dir.filePath(QStringLiteral("sim52816.sim"));
        Bank = dir.filePath(QStringLiteral("bank.bin"));
        FirmwareBytes = randomBytes(5000, 1);
        BankBytes = randomBytes(26, 2);
        writeFile(Firmware, FirmwareBytes);
        writeFile(Bank, BankBytes);
        sim.Start(link, kLoopback);
        Device = {*parseIPv4Address(kLoopback), sim.Port()};
    }
    // Reads Device at the time of the call, so a scenario must change the endpoint before this
    // runs. The UDP factory holds its own copy of the endpoint and does not refer back to the
    // bench.
    TTransportFactory Factory() const {
        if (LinkKind == Link::Tcp)
            return tcpTransportFactory(Device, {.Connect = 1000ms, .Reconnects = 3});
        return [device = Device] {
            return std::make_unique<TUdpTransport>(device);
        };
    }
    // Asks for both images to be written and read back. Port_Device is text made from Device here
    // and does not follow later changes to Device.
    TUpdateArgs Args() const {
        TUpdateArgs args;
        args.Port_Device = endpointText(Device);
        args.Write_Firmware = args.Read_Firmware = true;
        args.Write_Project = args.Read_Project = true;
        args.Firmware_File = Firmware.toStdString();
        args.Bank_File = Bank.toStdString();
        return args;
    }
    // Compares from the start of the area for the length of bytes; what lies beyond them in the
    // area is not looked at.
    bool Holds(TMemoryArea area, const QByteArray& bytes) const {
        const auto memory = sim.Memory(area.First, std::uint32_t(bytes.size()));
        return QByteArray(reinterpret_cast<const char*>(memory.data()), qsizetype(memory.size())) ==
               bytes;
    }
    // The command digits sit at characters 8 and 9 of a frame, and "02" is a write. Frames with
    // other commands may have been received although this returns 0.
    int Writes() const {
        int writes = 0;
        for (const std::string& frame : sim.Frames())
            writes += frame.substr(8, 2) == "02";
        return writes;
    }

    Link LinkKind;
    QTemporaryDir dir;
    QString Firmware, Bank;
    QByteArray FirmwareBytes, BankBytes;
    BootSim::NetBootSimulator sim;
    TNetEndpoint Device;
};

struct NullView : TUpdateView {
    void Show_Status(TInitStatus, TStageStatus, TStageStatus) override {}
    void Show_Progress(int) override {}
    void Set_Progress_Timer(bool) override {}
    void Process_Messages() override {}
};

enum class Links { Both, TcpOnly, UdpOnly };
// What the device holds after the run.
enum class Written { Both, FirmwareOnly, Nothing, Any };

// Arrange runs on a bench that is already started and after its arguments are built, but before
// the transport factory is made.
struct NetScenario {
    const char* Name;
    Links On;
    std::function<void(NetBench&, TUpdateArgs&)> Arrange;
    int Exit;
    Written Memory;
};

// In these rows 3 stands for an unusable address, 6 for no connection or no answer, 7 for a
// protected device, 8 for an unfit input file, 9 for a transfer that fails midway and 10 for a
// read-back that differs. Written::Any goes with 9, where the amount already written is not fixed.
std::vector<NetScenario> netScenarios() {
    const auto nothing = [](NetBench&, TUpdateArgs&) {
    };
    return {
        {"successWithReadBack", Links::Both, nothing, 0, Written::Both},
        {"threePercentLoss", Links::UdpOnly,
         [](NetBench& b, TUpdateArgs&) { b.sim.SetLoss(0.03, 7); }, 0, Written::Both},
        {"staleReplies", Links::Both, [](NetBench& b, TUpdateArgs&) { b.sim.SetStaleEvery(3); }, 0,
         Written::Both},
        {"lateDoubledTails", Links::Both,
         [](NetBench& b, TUpdateArgs&) {
             b.sim.InjectFault({Fault::LateTail, 3, 20, 2ms});
         },
         0, Written::Both},
        {"droppedConnectionIsMadeAgain", Links::TcpOnly,
         [](NetBench& b, TUpdateArgs&) { b.sim.DropConnection(10, 3); }, 0, Written::Both},
        {"addressUnusable", Links::Both,
         [](NetBench& b, TUpdateArgs& a) {
             // A multicast address is no single device's address. The endpoint and its text are
             // changed together so that both name the same target.
             b.Device.Address = *parseIPv4Address("224.0.0.1");
             a.Port_Device = endpointText(b.Device);
         },
         3, Written::Nothing},
        {"connectionRefused", Links::TcpOnly,
         [](NetBench& b, TUpdateArgs&) { b.Device.Port = closedPort(); }, 6, Written::Nothing},
        {"silentDevice", Links::Both, [](NetBench& b, TUpdateArgs&) { b.sim.SetSilent(true); }, 6,
         Written::Nothing},
        {"protectedDevice", Links::Both,
         [](NetBench& b, TUpdateArgs&) { b.sim.SetProtectionWord(0x12345678); }, 7,
         Written::Nothing},
        {"firmwareMissing", Links::Both,
         [](NetBench& b, TUpdateArgs&) { QFile::remove(b.Firmware); }, 8, Written::Nothing},
        {"firmwareLargerThanItsArea", Links::Both,
         [](NetBench& b, TUpdateArgs&) {
             // One byte over the area is the smallest size that must be turned down.
             writeFile(b.Firmware, QByteArray(int(kFirmwareArea.Size()) + 1, 'x'));
         },
         8, Written::Nothing},
        {"bankEmpty", Links::Both,
         [](NetBench& b, TUpdateArgs&) { writeFile(b.Bank, QByteArray()); }, 8, Written::Nothing},
        {"blocksKeepBeingRefused", Links::Both,
         [](NetBench& b, TUpdateArgs&) {
             b.sim.InjectFault({Fault::GarbledAck, 0, 1000});
         },
         9, Written::Any},
        {"connectionLostForGood", Links::TcpOnly,
         [](NetBench& b, TUpdateArgs&) { b.sim.DropConnection(5, 4); }, 9, Written::Any},
        {"readBackDiffers", Links::Both,
         [](NetBench& b, TUpdateArgs&) {
             // The firmware itself arrives intact and only its read-back is altered; the run then
             // ends before the bank list is written, hence FirmwareOnly.
             b.sim.InjectFault({Fault::CorruptReadBack, 3});
         },
         10, Written::FirmwareOnly},
    };
}

struct NetCase {
    NetScenario Scenario;
    Link On;
};

void PrintTo(const NetCase& c, std::ostream* os) {
    *os << c.Scenario.Name << (c.On == Link::Tcp ? " over TCP" : " over UDP");
}

// A scenario marked Both yields two cases, TCP first, and the others yield one.
std::vector<NetCase> netCases() {
    std::vector<NetCase> cases;
    for (const NetScenario& s : netScenarios()) {
        if (s.On != Links::UdpOnly)
            cases.push_back({s, Link::Tcp});
        if (s.On != Links::TcpOnly)
            cases.push_back({s, Link::Udp});
    }
    return cases;
}

class NetUpdate : public ::testing::TestWithParam<NetCase> {};

} // namespace

TEST_P(NetUpdate, EndsWithTheExitCodeOfItsCause) {
    const NetCase& c = GetParam();
    NetBench bench(c.On);
    TUpdateArgs args = bench.Args();
    // Must come before Factory, which copies the endpoint, and before the sequence is built from
    // args.
    c.Scenario.Arrange(bench, args);
    NullView view;
    TUpdateSequence sequence(args, view, kFastTiming, fastLimits());
    sequence.SetTransportFactory(bench.Factory());
    sequence.Auto_Update();
    EXPECT_EQ(sequence.Outcome().ExitCode, c.Scenario.Exit) << sequence.Outcome().Message;
    switch (c.Scenario.Memory) {
    case Written::Both:
        EXPECT_TRUE(bench.Holds(kFirmwareArea, bench.FirmwareBytes));
        EXPECT_TRUE(bench.Holds(kConfigurationArea, bench.BankBytes));
        break;
    case Written::FirmwareOnly:
        EXPECT_TRUE(bench.Holds(kFirmwareArea, bench.FirmwareBytes));
        EXPECT_FALSE(bench.Holds(kConfigurationArea, bench.BankBytes));
        break;
    case Written::Nothing:
        // Checks the traffic, not the memory: no write command may have reached the device at all.
        EXPECT_EQ(bench.Writes(), 0);
        break;
    case Written::Any:
        break;
    }
    QDir folder(bench.dir.path());
    // Holds for every outcome, failed runs included.
    EXPECT_TRUE(folder.entryList({QStringLiteral("*.b79")}).isEmpty());
}

// Test names must be unique, so the link is appended to tell apart the two cases of one scenario.
INSTANTIATE_TEST_SUITE_P(Net, NetUpdate, ::testing::ValuesIn(netCases()), [](const auto& info) {
    return std::string(info.param.Scenario.Name) + (info.param.On == Link::Tcp ? "Tcp" : "Udp");
});

// The table's cases register as Net/NetUpdate, so this plain suite can share the name.
TEST(NetUpdate, DroppedConnectionsAreMadeAgainAtMostThreeTimes) {
    NetBench bench(Link::Tcp);
    bench.sim.DropConnection(10, 3);
    NullView view;
    TUpdateSequence sequence(bench.Args(), view, kFastTiming, fastLimits());
    sequence.SetTransportFactory(bench.Factory());
    sequence.Auto_Update();
    EXPECT_EQ(sequence.Outcome().ExitCode, 0);
    // The first connection and three renewed ones, the limit set in Factory.
    EXPECT_EQ(bench.sim.Connections(), 4);
}

TEST(NetUpdate, BatchRunOfTheTcpCommandLinePrintsTheResultLine) {
    NetBench bench(Link::Tcp);
    const TTcpOptions options =
        parseTcpCommandLine({"--address", kLoopback, "--port", std::to_string(bench.sim.Port()),
                             "--firmware", bench.Firmware.toStdString(), "--verify", "--batch"});
    ASSERT_EQ(options.Named.Action, TNamedAction::Run) << options.Named.Error;
    TEngineSettings settings = tcpEngineSettings(options, {.Connect = 1000ms});
    // Only the timing is replaced; the rest of the settings come from the parsed command line.
    settings.Timing = kFastTiming;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = runBatch(options.Named, settings);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << err;
    // The whole of stdout is compared, so any extra output fails the test. No bank file was named,
    // hence config=not-used.
    EXPECT_EQ(out, "result=ok firmware=ok config=not-used verify=ok port=" +
                       std::string(kLoopback) + ":" + std::to_string(bench.sim.Port()) + "\n");
    EXPECT_TRUE(bench.Holds(kFirmwareArea, bench.FirmwareBytes));
}
