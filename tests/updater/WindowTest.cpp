#include "BatchRun.h"
#include "TFUpdate.h"
#include "UpdateScenarios.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace SerUpdate;
using namespace UpdaterTest;
using namespace std::chrono_literals;

namespace {

TWindowOptions fastOptions() {
    TWindowOptions options;
    options.Timing = {5ms, 5ms};
    options.Limits.AckSilence = 300ms;
    options.Limits.DataReply = 300ms;
    return options;
}

// The name must match an object name set in the window: a miss gives null, and the callers use the
// result unchecked.
QLabel* label(QWidget& window, const char* name) {
    return window.findChild<QLabel*>(QLatin1String(name));
}

} // namespace

TEST(Window, WithoutArgumentsShowsOnlyTheEmptyServicePanel) {
    TFUpdate window({});
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("DU52816 Serial Update"));
    // An icon that failed to load gives a null pixmap.
    EXPECT_FALSE(window.windowIcon().pixmap(32).isNull());
    EXPECT_EQ(window.size(), QSize(442, 237));
    EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("Panel_Button"))->isVisible());
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("Panel_Auto"))->isVisible());
    EXPECT_EQ(window.Sequence(), nullptr);
    EXPECT_FALSE(label(window, "LSummary")->isVisible());
    // With no sequence there is nothing to hold the window open, so close() is accepted at once.
    EXPECT_TRUE(window.close());
}

TEST(Window, AutomaticLayoutShowsTheStatusesInTheirColours) {
    TFUpdate window({QStringLiteral("/nonexistent"), QStringLiteral("FW")}, fastOptions());
    EXPECT_EQ(window.size(), QSize(402, 162));
    EXPECT_EQ(label(window, "LInit")->text(), QStringLiteral("Waiting..."));
    EXPECT_TRUE(label(window, "LProj")->font().bold());
    EXPECT_EQ(label(window, "L_Version")->text(), QStringLiteral("Ver. 1.200"));
    EXPECT_EQ(window.findChild<QProgressBar*>(QStringLiteral("GPB"))->value(), 0);
    auto* startTimer = window.findChild<QTimer*>(QStringLiteral("T_Avvio_Auto"));
    EXPECT_TRUE(startTimer->isActive());
    // The start delay and the tick below are not shortened by fastOptions().
    EXPECT_EQ(startTimer->interval(), 300);
    EXPECT_EQ(window.findChild<QTimer*>(QStringLiteral("T_Auto"))->interval(), 100);

    // The arguments map to LInit, LFirm and LProj in that order. Three different states are passed
    // so that a swapped label or colour shows.
    window.Show_Status(TInitStatus::PortReady, TStageStatus::Writing, TStageStatus::FileMissing);
    EXPECT_EQ(label(window, "LInit")->text(), QStringLiteral("OK"));
    EXPECT_EQ(label(window, "LInit")->styleSheet(), QStringLiteral("color: #00ff00;"));
    EXPECT_EQ(label(window, "LFirm")->text(), QStringLiteral("Write in Progress..."));
    EXPECT_EQ(label(window, "LFirm")->styleSheet(), QStringLiteral("color: #008000;"));
    EXPECT_EQ(label(window, "LProj")->text(), QStringLiteral("File Project not found"));
    EXPECT_EQ(label(window, "LProj")->styleSheet(), QStringLiteral("color: #ff0000;"));
    startTimer->stop();
}

// Closed within its start delay (a window manager that closes every new window at once): the run
// never starts, sends nothing and ends as cancelled, never as a success.
TEST(Window, ClosedBeforeItsStartIsCancelledAndSendsNothing) {
    Bench bench;
    TFUpdate window(toQt(bench.Args(tokens("FW", "FR", "PW", "PR"))), fastOptions());
    QSignalSpy finished(&window, &TFUpdate::Sequence_Finished);
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(finished.count(), 1);
    QTest::qWait(500); // past the start delay
    EXPECT_EQ(bench.sim.FrameCount(), 0u);
    const TUpdateSequence& sequence = *window.Sequence();
    EXPECT_EQ(sequence.Outcome().ExitCode, 13);
    EXPECT_EQ(resultLine(sequence), "result=error stage=init code=13 port=" +
                                        bench.sim.SlavePath() + " reason=cancelled");
    EXPECT_EQ(label(window, "LSummary")->text(), QStringLiteral("Update failed: cancelled"));
}

TEST(Window, CloseDuringTheSequenceWaitsForItAndReleasesThePort) {
    Bench bench;
    bench.sim.SetPacing(115200); // about 0.4 s for the firmware at line pace
    // Allocated on the heap because WA_DeleteOnClose makes the window delete itself.
    auto* window = new TFUpdate(toQt(bench.Args(tokens("FW", "FR", "NO", "NO"))), fastOptions());
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TFUpdate> alive(window);
    QSignalSpy finished(window, &TFUpdate::Sequence_Finished);
    window->show();
    bool attempted = false;
    // The start timer's 300 ms plus about 0.4 s of writing put the run at roughly 300 to 700 ms,
    // so 600 ms falls inside it. A failed ASSERT leaves just the lambda, which is why attempted is
    // checked afterwards.
    QTimer::singleShot(600, window, [&] {
        ASSERT_TRUE(window->Sequence()->Running());
        EXPECT_FALSE(window->close()); // refused while the sequence runs
        EXPECT_TRUE(window->isVisible());
        attempted = true;
    });
    EXPECT_TRUE(finished.wait(20000));
    EXPECT_TRUE(attempted);
    // close() is not called again: the refused request must be remembered and carried out once the
    // sequence ends.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 2000); // closed and deleted after the sequence
    EXPECT_TRUE(bench.Holds(kFirmwareArea, bench.FirmwareBytes));
    const int fd = ::open(bench.sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    // A non-blocking exclusive lock succeeds only when no other open descriptor still holds one on
    // the port.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST(Window, ASummaryLineInAReadableColourFollowsTheEndedSequence) {
    const struct {
        const char* scenario;
        const char* text;
        const char* colour;
    } cases[] = {
        {"everythingWithReadBack", "Update complete", "#006400"},
        {"protectedDevice", "Update failed: device protected", "#8b0000"},
        {"portCannotOpen", "Update failed: port not found", "#8b0000"},
        {"bankMissing", "Update failed: file missing, unreadable, empty or too large", "#8b0000"},
        {"firmwareReadBackDiffers", "Update failed: verification failed at 0x004085", "#8b0000"},
    };
    const std::vector<Scenario> scenarios = Scenarios();
    for (const auto& c : cases) {
        const auto scenario =
            std::find_if(scenarios.begin(), scenarios.end(),
                         [&](const Scenario& s) { return s.Name == std::string(c.scenario); });
        // A scenario renamed in Scenarios() stops the test here, before the end iterator is
        // dereferenced.
        ASSERT_NE(scenario, scenarios.end()) << c.scenario;
        Bench bench;
        bench.sim.SetPacing(115200); // about 1 s for a full run, so that it can be seen running
        // Arranged before the arguments are built and the window starts, so the fault is in place
        // from the first step.
        scenario->Arrange(bench);
        TFUpdate window(toQt(bench.Args(scenario->Tokens)), fastOptions());
        QSignalSpy finished(&window, &TFUpdate::Sequence_Finished);
        window.show();
        QLabel* summary = label(window, "LSummary");
        EXPECT_FALSE(summary->isVisible()) << c.scenario << ": shown before the run";
        // The failing cases may end before 700 ms, so only the full run is looked at midway.
        const bool full = std::string(c.scenario) == "everythingWithReadBack";
        bool seenRunning = false;
        if (full) {
            QTimer::singleShot(700, &window, [&] {
                seenRunning = window.Sequence()->Running();
                EXPECT_FALSE(summary->isVisible()) << "shown while running";
                EXPECT_EQ(window.size(), QSize(402, 162));
            });
        }
        ASSERT_TRUE(finished.wait(20000)) << c.scenario;
        EXPECT_TRUE(seenRunning || !full);
        EXPECT_TRUE(summary->isVisible()) << c.scenario;
        EXPECT_EQ(summary->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(summary->styleSheet(), QStringLiteral("color: %1;").arg(QLatin1String(c.colour)));
        // Below the three statuses and the bar, whole, inside the grown window.
        const QRect bar = window.findChild<QProgressBar*>(QStringLiteral("GPB"))->geometry();
        // bottom() is the bar's last pixel row, so at least three free rows lie between bar and
        // text.
        EXPECT_GE(summary->y(), bar.bottom() + 4) << c.scenario;
        // heightForWidth() is the height the wrapped text needs at this width; a smaller label
        // would cut it.
        EXPECT_GE(summary->height(), summary->heightForWidth(summary->width())) << c.scenario;
        EXPECT_EQ(window.width(), 402);
        EXPECT_GE(window.height(), 162 + summary->height()) << c.scenario;
        // The window's last row is height() - 1, so at least seven rows stay free below the text.
        EXPECT_LE(summary->geometry().bottom(), window.height() - 8) << c.scenario;
    }
}
