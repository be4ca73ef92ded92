#include "Sha256.h"
#include "UpdateScenarios.h"
#include "UpdateSequence.h"

#include <gtest/gtest.h>

using namespace SerUpdate;
using namespace UpdaterTest;
using namespace std::chrono_literals;

namespace {

constexpr TSequenceTiming kFastTiming{5ms, 5ms};
constexpr TReplyLimits kFastLimits{
    .AckSilence = 300ms, .AckGap = 10ms, .DataReply = 300ms, .RetryPause = 10ms, .MaxTries = 10};

// Records what the sequence shows, as a window would.
struct RecordingView : TUpdateView {
    void Show_Status(TInitStatus init, TStageStatus firmware, TStageStatus project) override {
        // Keeps repeats too: a call carries all three statuses, so a stage that did not change is
        // recorded again whenever another one does.
        Statuses.push_back({init, firmware, project});
    }
    void Show_Progress(int percent) override { Progress.push_back(percent); }
    // Only the last call counts, so a false after the run means the timer was switched off last or
    // never switched on.
    void Set_Progress_Timer(bool on) override { TimerOn = on; }
    void Process_Messages() override { ++Pumps; }

    struct Shown {
        TInitStatus Init;
        TStageStatus Firmware, Project;
    };
    std::vector<Shown> Statuses;
    std::vector<int> Progress;
    bool TimerOn = false;
    int Pumps = 0;
};

class SequenceScenarios : public ::testing::TestWithParam<Scenario> {};

} // namespace

TEST_P(SequenceScenarios, ShowsTheOutcomeAndWritesOnlyWhatItShould) {
    const Scenario& s = GetParam();
    Bench bench;
    // Must come before the arguments are parsed and the sequence is built, so that the run meets
    // the arranged files and device from its first step.
    s.Arrange(bench);
    RecordingView view;
    TUpdateSequence sequence(parseUpdateArgs(bench.Args(s.Tokens)), view, kFastTiming, kFastLimits);
    sequence.Auto_Update();
    EXPECT_FALSE(sequence.Running());
    // Comparing the displayed text, not the enum value, pins the wording of each status as well.
    EXPECT_EQ(initLook(sequence.Init()).Text, s.Init);
    EXPECT_EQ(stageLook(TStage::Firmware, sequence.Firmware()).Text, s.Firmware);
    EXPECT_EQ(stageLook(TStage::Project, sequence.Project()).Text, s.Project);
    EXPECT_EQ(sequence.Outcome().ExitCode, s.Exit);
    // The statuses alone could look right while the wrong area was written, so the device memory
    // is checked separately.
    bench.ExpectAreas(s.FirmwareArea, s.ProjectArea);
    EXPECT_EQ(bench.LeftoverReadBacks(), 0);
    EXPECT_FALSE(view.TimerOn);
}

// Names each case after its scenario; googletest needs these names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sequence, SequenceScenarios, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Sequence, ShowsEachStageInOrderWhileKeepingTheWindowAlive) {
    Bench bench;
    bench.sim.SetPacing(115200); // slow enough for the progress to be seen on the way
    RecordingView view;
    TUpdateSequence sequence(parseUpdateArgs(bench.Args(tokens("FW", "FR", "PW", "NO"))), view,
                             kFastTiming, kFastLimits);
    sequence.Auto_Update();
    // Drops equal neighbours: Waiting, Waiting, Writing, Writing becomes Waiting, Writing. The
    // exact comparison below then fails on a skipped, repeated or additional stage.
    std::vector<TStageStatus> firmware;
    for (const auto& shown : view.Statuses)
        if (firmware.empty() || firmware.back() != shown.Firmware)
            firmware.push_back(shown.Firmware);
    EXPECT_EQ(firmware, (std::vector<TStageStatus>{TStageStatus::Waiting, TStageStatus::Writing,
                                                   TStageStatus::ReadingBack, TStageStatus::Done}));
    EXPECT_EQ(view.Statuses.front().Init, TInitStatus::Waiting);
    EXPECT_EQ(view.Statuses.back().Project, TStageStatus::Done);
    EXPECT_GT(view.Pumps, 10); // messages were processed during the transfers
    EXPECT_TRUE(sequence.Protection_OK());
}

namespace {

// A sequence whose firmware write does not start although its file passed the check (the file
// went away in between, say); everything else is real.
} // namespace

namespace {

// Replaces the firmware file with other bytes as soon as its write has started.
struct SwappingView : RecordingView {
    std::function<void()> OnWriting;
    void Show_Status(TInitStatus init, TStageStatus firmware, TStageStatus project) override {
        RecordingView::Show_Status(init, firmware, project);
        // std::exchange empties OnWriting before the callback runs, so the callback fires once
        // even though Writing may be shown several times.
        if (firmware == TStageStatus::Writing && OnWriting)
            std::exchange(OnWriting, nullptr)();
    }
};

std::string sha256Hex(const QByteArray& bytes) {
    TSha256 sha;
    sha.Update(
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
    return sha.HexDigest();
}

} // namespace

// The file is read once: what is sent, compared and hashed is that copy, even when the file is
// replaced during the run.
TEST(Sequence, AFileReplacedDuringTheRunChangesNothingSentOrRecorded) {
    Bench bench;
    const QByteArray original = bench.FirmwareBytes;
    SwappingView view;
    view.OnWriting = [&] {
        Bench::write(bench.Firmware, Bench::randomBytes(7000, 9));
    };
    TUpdateSequence sequence(parseUpdateArgs(bench.Args(tokens("FW", "FR", "NO", "NO"))), view,
                             kFastTiming, kFastLimits);
    sequence.Auto_Update();
    EXPECT_EQ(sequence.Outcome().ExitCode, 0);
    EXPECT_EQ(sequence.Firmware(), TStageStatus::Done);
    EXPECT_TRUE(bench.Holds(kFirmwareArea, original));
    ASSERT_NE(sequence.Record(TStage::Firmware), nullptr);
    EXPECT_EQ(sequence.Record(TStage::Firmware)->Size, std::uint64_t(original.size()));
    EXPECT_EQ(sequence.Record(TStage::Firmware)->Sha256, sha256Hex(original));
}
