#include "BootSimulator.h"
#include "arm_usb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace SerUpdate;
using BootSim::Fault;
using BootSim::FaultPlan;
using namespace std::chrono_literals;

namespace {

// Short limits so that silence and repeats cost little, with room for a reply that a loaded
// machine delays, so that the counted repeats are only the planned ones; the bound is the same
// 10 tries.
constexpr TReplyLimits kFastLimits{
    .AckSilence = 300ms, .AckGap = 10ms, .DataReply = 300ms, .RetryPause = 10ms, .MaxTries = 10};

// The values repeat every 251 bytes, which does not line up with 128-byte blocks, so a swapped or
// repeated block is noticed. With seed 1 the bytes begin 7, 138, 18, while the second block begins
// with 209.
std::vector<std::uint8_t> pattern(std::size_t size, int seed = 1) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t((i * 131 + std::size_t(seed) * 7) % 251);
    return bytes;
}

class WorkerTest : public ::testing::Test {
protected:
    // The simulator starts first because the worker needs the path of its terminal. That is also
    // why worker is a pointer and not a plain member.
    void SetUp() override {
        sim.Start();
        worker = std::make_unique<Tarm_SER>(sim.SlavePath(), kFastLimits);
        worker->Start();
    }
    // Each call reuses the same name and replaces the content. The file is closed on return,
    // before a request reads it.
    std::string writeFile(const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.filePath(QStringLiteral("image.bin")).toStdString();
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
    std::vector<std::uint8_t> readFile(const std::string& path) {
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        return {data.begin(), data.end()};
    }
    // Writes bytes into area and waits for the end; the start result.
    int write(const std::vector<std::uint8_t>& bytes, TMemoryArea area = kFirmwareArea) {
        // The worker takes its file from FileName, so this must be set before the start call.
        worker->FileName = writeFile(bytes);
        std::uint32_t size = 0;
        const int started = worker->StartWriteFromFile(area, size);
        // A refused start has nothing to wait for, so its code goes straight back for the caller
        // to check.
        if (started == kStarted) {
            EXPECT_EQ(size, bytes.size());
            EXPECT_TRUE(worker->WaitUntilIdle(30s));
        }
        return started;
    }
    // Reads length bytes of area into a file and waits; the file's bytes.
    std::vector<std::uint8_t> read(TMemoryArea area, std::uint32_t length) {
        // A read refuses a file that already exists, so with this fixed name the helper can be
        // used once per test.
        worker->FileName = dir.filePath(QStringLiteral("back.b79")).toStdString();
        EXPECT_EQ(worker->StartReadToFile(area, length), kStarted);
        EXPECT_TRUE(worker->WaitUntilIdle(30s));
        return readFile(worker->FileName);
    }

    // Members are destroyed in reverse order: the worker goes first, while the simulator and the
    // folder still exist.
    QTemporaryDir dir;
    BootSim::BootSimulator sim;
    std::unique_ptr<Tarm_SER> worker;
};

} // namespace

TEST_F(WorkerTest, WritesFilesBlockByBlockPaddingTheLastWithZeros) {
    // The sizes cover the block edges: empty, one byte, exactly one block, exactly two, and a
    // partial third.
    for (std::size_t size : {0u, 1u, 128u, 256u, 300u}) {
        SCOPED_TRACE(size);
        const auto bytes = pattern(size, int(size));
        // The simulator keeps the frames of earlier sizes, so this round's are counted from here.
        const std::size_t framesBefore = sim.FrameCount();
        ASSERT_EQ(write(bytes), kStarted);
        EXPECT_FALSE(worker->Failed);
        // Rounds up, with at least one block: 300 bytes give 427 / 128 = 3, and an empty file
        // still sends one block of zeros.
        const std::size_t blocks = std::max<std::size_t>(1, (size + 127) / 128);
        const auto frames = sim.Frames();
        ASSERT_EQ(frames.size() - framesBefore, blocks);
        for (std::size_t i = 0; i < blocks; ++i) {
            char header[16];
            // Fourteen characters come before the data; the second block's header is
            // "00004080020080".
            std::snprintf(header, sizeof header, "00%06zX020080", 0x4000 + 128 * i);
            EXPECT_EQ(frames[framesBefore + i].substr(0, 14), header);
        }
        auto expected = bytes;
        expected.resize(blocks * 128, 0); // padding of the last block
        EXPECT_EQ(sim.Memory(kFirmwareArea.First, std::uint32_t(blocks * 128)), expected);
        // Address ends just past the last block sent, padding included: 0x4180 after 300 bytes.
        EXPECT_EQ(worker->Address, kFirmwareArea.First + blocks * 128);
    }
}

TEST_F(WorkerTest, ReadsTheWholeConfigurationAreaWithLengthZero) {
    const auto image = pattern(kConfigurationArea.Size(), 5);
    sim.SetMemory(kConfigurationArea.First, image);
    EXPECT_EQ(read(kConfigurationArea, 0), image);
    EXPECT_FALSE(worker->Failed);
    EXPECT_EQ(worker->AreaEnd, kConfigurationArea.Last);
    const auto frames = sim.Frames();
    // 768 blocks of 128 bytes are 0x18000 bytes, so the last block starts at 0x24000 + 0x18000 -
    // 0x80 = 0x3BF80.
    ASSERT_EQ(frames.size(), 768u);
    EXPECT_EQ(frames.front(), "00024000030080");
    EXPECT_EQ(frames.back(), "0003BF80030080");
}

TEST_F(WorkerTest, ReadOfALengthReturnsWholeBlocks) {
    // 300 bytes touch three blocks, and the third is delivered whole: 3 * 128 = 384.
    EXPECT_EQ(read(kFirmwareArea, 300).size(), 384u);
    EXPECT_EQ(sim.FrameCount(), 3u);
}

TEST_F(WorkerTest, ProtectionReadGivesTheFirstWordOfTheBlock) {
    sim.SetProtectionWord(0x12345678);
    ASSERT_EQ(worker->StartProtectionRead(), kStarted);
    ASSERT_TRUE(worker->WaitUntilIdle(5s));
    EXPECT_EQ(worker->ProtectionWord, 0x12345678u);
    EXPECT_FALSE(worker->Failed);
    EXPECT_EQ(worker->PortOpen, 1);
    EXPECT_EQ(sim.Frames(), std::vector<std::string>{"0003F000030080"});
}

TEST_F(WorkerTest, SilentDeviceEndsTheProtectionReadAsFailedWithWordZero) {
    sim.InjectFault({Fault::Silence, 0, 1000});
    ASSERT_EQ(worker->StartProtectionRead(), kStarted);
    // Silence keeps the first try waiting for 300 ms, which leaves time to see the pending value
    // and to have a second request refused.
    EXPECT_EQ(worker->ProtectionWord, 0xFFFFFFFFu); // pending
    EXPECT_EQ(worker->StartProtectionRead(), kNotIdle);
    ASSERT_TRUE(worker->WaitUntilIdle(5s));
    // A failed read gives 0, so the word alone does not tell failure from a device that holds 0;
    // Failed does.
    EXPECT_EQ(worker->ProtectionWord, 0u);
    EXPECT_TRUE(worker->Failed);
    // Unanswered frames are counted too. Ten tries of 300 ms with 10 ms pauses take about 3.1 s,
    // inside the 5 s wait.
    EXPECT_EQ(sim.FrameCount(), std::size_t(kFastLimits.MaxTries));
}

TEST_F(WorkerTest, PortThatDidNotOpenFailsEveryRequestAtOnce) {
    Tarm_SER closed(dir.filePath(QStringLiteral("no-such-port")).toStdString(), kFastLimits);
    closed.Start();
    // The request is accepted even though the port is not open; the failure shows only in Failed.
    // The 1 s wait is shorter than a full round of tries, so the worker must give up without
    // repeating.
    ASSERT_EQ(closed.StartProtectionRead(), kStarted);
    ASSERT_TRUE(closed.WaitUntilIdle(1s));
    EXPECT_EQ(closed.PortOpen, 0);
    EXPECT_EQ(closed.ProtectionWord, 0u);
    EXPECT_TRUE(closed.Failed);
    EXPECT_EQ(closed.PortError(), "no such device");
    // The file must exist and fit, or the start would be refused before the port matters.
    closed.FileName = writeFile(pattern(10));
    std::uint32_t size = 0;
    ASSERT_EQ(closed.StartWriteFromFile(kFirmwareArea, size), kStarted);
    ASSERT_TRUE(closed.WaitUntilIdle(1s));
    EXPECT_TRUE(closed.Failed);
}

TEST_F(WorkerTest, FileLargerThanItsAreaIsRefusedBeforeAnythingIsSent) {
    // One byte more than the area holds is enough for refusal.
    EXPECT_EQ(write(pattern(kFirmwareArea.Size() + 1)), kTooLarge);
    worker->FileName = dir.filePath(QStringLiteral("missing.bin")).toStdString();
    std::uint32_t size = 0;
    EXPECT_EQ(worker->StartWriteFromFile(kFirmwareArea, size), kFileError);
    worker->FileName = dir.filePath(QStringLiteral("no/such/folder/back.b79")).toStdString();
    EXPECT_EQ(worker->StartReadToFile(kFirmwareArea, 0), kFileError);
    // A refused start must leave the worker idle, ready for the next request.
    EXPECT_EQ(worker->Request, TRequest::Idle);
    EXPECT_EQ(sim.FrameCount(), 0u);
}

// The worker names no file of its own, but one it is told to read into is made new: an existing
// file or a link of that name (planted by another user of the folder) is refused untouched.
TEST_F(WorkerTest, ReadToFileNeverWritesThroughALinkOrOverAFile) {
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QFile::remove(victim);
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    const QString link = dir.filePath(QStringLiteral("planted.b79"));
    ASSERT_TRUE(QFile::link(victim, link));
    const QString dangling = dir.filePath(QStringLiteral("dangling.b79"));
    // Opening this link with creation allowed would make its target, so the absence of that target
    // is checked below.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("made-by-link")), dangling));
    for (const QString& name : {link, dangling, victim}) {
        worker->FileName = name.toStdString();
        EXPECT_EQ(worker->StartReadToFile(kFirmwareArea, 128), kFileError) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("made-by-link"))));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Refusal alone is not enough: the file must not have been truncated on the way.
    EXPECT_EQ(file.readAll(), QByteArray("keep"));
    EXPECT_EQ(sim.FrameCount(), 0u);
}

// A read into memory gives the blocks as the device sent them, with no file at all.
TEST_F(WorkerTest, ReadToMemoryGivesWholeBlocks) {
    // The 300 bytes asked for below come back as three whole blocks, hence an image of 384 bytes.
    const auto image = pattern(3 * 128, 6);
    sim.SetMemory(kFirmwareArea.First, image);
    const auto before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(worker->StartReadToMemory(kFirmwareArea, 300), kStarted);
    ASSERT_TRUE(worker->WaitUntilIdle(30s));
    EXPECT_FALSE(worker->Failed);
    EXPECT_EQ(worker->ReadBack(), image);
    // An unchanged listing shows that no temporary file was left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

struct FaultCase {
    const char* name;
    // As the table uses it, the plan gives the fault, the frames that pass before it, how many
    // frames it hits, then an optional delay and reply text.
    FaultPlan plan;
    bool isWrite;
    bool recovers;
    int extraFrames; // frames beyond the normal ones (repeats), -1: not checked
};

// GoogleTest finds this by argument lookup and shows the case name instead of the raw bytes of the
// struct.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class WorkerFaults : public WorkerTest, public ::testing::WithParamInterface<FaultCase> {};

// Every fault either recovers with the data intact or ends the request as failed within the bound.
TEST_P(WorkerFaults, RecoverOrFailWithinTheBound) {
    const FaultCase& c = GetParam();
    const auto bytes = pattern(4 * 128, 9);
    if (!c.isWrite)
        sim.SetMemory(kFirmwareArea.First, bytes);
    sim.InjectFault(c.plan);
    bool intact;
    if (c.isWrite) {
        ASSERT_EQ(write(bytes), kStarted);
        intact = sim.Memory(kFirmwareArea.First, 4 * 128) == bytes;
    } else {
        intact = read(kFirmwareArea, 4 * 128) == bytes;
    }
    // The helpers wait a bounded time: a request that did not end within its bound is not idle.
    EXPECT_EQ(worker->Request, TRequest::Idle);
    EXPECT_EQ(worker->Failed, !c.recovers);
    if (c.recovers) {
        EXPECT_TRUE(intact);
    }
    if (c.extraFrames >= 0) {
        EXPECT_EQ(int(sim.FrameCount()) - 4, c.extraFrames);
    }
}

// The repeat counts follow from the limit of ten tries per block. In "silentForever" the first
// block passes with one frame and the second uses ten, so 11 - 4 = 7 extra frames. In
// "ackAlwaysGarbled" the first block already fails, so 10 - 4 = 6. Changing MaxTries or the number
// of blocks changes both.
INSTANTIATE_TEST_SUITE_P(
    Worker, WorkerFaults,
    ::testing::Values(
        FaultCase{"silentOnceWrite", {Fault::Silence, 1}, true, true, 1},
        FaultCase{"silentOnceRead", {Fault::Silence, 2}, false, true, 1},
        FaultCase{"wrongChecksum", {Fault::WrongChecksum, 0, 3}, false, true, 3},
        FaultCase{"lowerCaseHex", {Fault::LowerCaseHex, 1}, false, true, 1},
        FaultCase{"splitAckWithinGap", {Fault::SplitAck, 0, 1, 2ms}, true, true, 0},
        FaultCase{"splitAckBeyondGap", {Fault::SplitAck, 0, 1, 40ms}, true, true, -1},
        FaultCase{"garbledAck", {Fault::GarbledAck, 2, 2}, true, true, 2},
        FaultCase{"trailingAfterAck", {Fault::TrailingChars, 0, 4}, true, true, 0},
        FaultCase{"trailingAfterData", {Fault::TrailingChars, 0, 1}, false, true, 1},
        // A CR LF that comes after the next frame went out is no reply of its own.
        FaultCase{"lateTailAfterAck", {Fault::LateTail, 0, 3, 2ms}, true, true, 0},
        // A tail that a loaded machine delivers in the data reply's own chunk
        // makes that reply malformed and asked for again, so repeats are not
        // counted here.
        FaultCase{"lateTailAfterData", {Fault::LateTail, 0, 3, 2ms}, false, true, -1},
        FaultCase{"checksumAlwaysWrong", {Fault::WrongChecksum, 1, 1000}, false, false, 7},
        // Only "O.K." at characters 4 to 7 acknowledges, after at most two line
        // ends left over from the previous reply; a refused block is sent again.
        FaultCase{"ackAfterAnyThree", {Fault::AckText, 0, 4, {}, "ABCO.K."}, true, true, 0},
        FaultCase{"ackStartingWithOk", {Fault::AckText, 1, 1, {}, "O.K.\r\n"}, true, true, 1},
        FaultCase{"ackAfterFiveCharacters", {Fault::AckText, 0, 1, {}, "12345O.K."}, true, true, 1},
        FaultCase{
            "ackAfterLeftoverLineEnds", {Fault::AckText, 0, 4, {}, "\r\nACKO.K."}, true, true, 0},
        FaultCase{"ackAlwaysGarbled", {Fault::GarbledAck, 0, 1000}, true, false, 6},
        FaultCase{"silentForever", {Fault::Silence, 1, 1000}, true, false, 7},
        FaultCase{"vanishMidWrite", {Fault::Vanish, 2}, true, false, -1},
        FaultCase{"vanishMidRead", {Fault::Vanish, 2}, false, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, CorruptedReadBackIsDeliveredAsTheDeviceSentIt) {
    const auto bytes = pattern(256, 3);
    sim.SetMemory(kFirmwareArea.First, bytes);
    // One read passes first, so the second block is the one altered.
    sim.InjectFault({Fault::CorruptReadBack, 1});
    const auto back = read(kFirmwareArea, 256);
    // The worker does not judge the content: an altered block in a well-formed reply is a success
    // here, and comparing it with the original is left to the caller.
    EXPECT_FALSE(worker->Failed);
    ASSERT_EQ(back.size(), 256u);
    EXPECT_NE(back, bytes);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 128, back.begin()));
}

TEST_F(WorkerTest, PacedLikeTheLineASmallTransferStillSucceeds) {
    // Replies now arrive spread over time, and the short silence and gap limits must not cut them
    // off.
    sim.SetPacing(115200);
    const auto bytes = pattern(3 * 128, 4);
    ASSERT_EQ(write(bytes), kStarted);
    EXPECT_FALSE(worker->Failed);
    EXPECT_EQ(read(kFirmwareArea, 3 * 128), bytes);
    // Three frames for the write and three for the read mean that no block had to be repeated.
    EXPECT_EQ(sim.FrameCount(), 6u);
}
