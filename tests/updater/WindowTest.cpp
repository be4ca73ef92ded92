#include "TFUpdate.h"
#include "UpdateScenarios.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace SerUpdate;
using namespace UpdaterTest;
using namespace std::chrono_literals;

namespace {

TWindowOptions fastOptions() {
    TWindowOptions options;
    options.Timing = {5ms, 5ms, 5ms};
    options.Limits.AckSilence = 150ms;
    options.Limits.DataReply = 100ms;
    return options;
}

QLabel* label(QWidget& window, const char* name) {
    return window.findChild<QLabel*>(QLatin1String(name));
}

} // namespace

TEST(Window, WithoutArgumentsShowsOnlyTheEmptyServicePanel) {
    TFUpdate window({});
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("DU52816 Serial Update"));
    EXPECT_EQ(window.size(), QSize(442, 237));
    EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("Panel_Button"))->isVisible());
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("Panel_Auto"))->isVisible());
    EXPECT_EQ(window.Sequence(), nullptr);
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
    EXPECT_EQ(startTimer->interval(), 300);
    EXPECT_EQ(window.findChild<QTimer*>(QStringLiteral("T_Auto"))->interval(), 100);

    window.Show_Status(TInitStatus::PortReady, TStageStatus::Writing, TStageStatus::FileMissing);
    EXPECT_EQ(label(window, "LInit")->text(), QStringLiteral("OK"));
    EXPECT_EQ(label(window, "LInit")->styleSheet(), QStringLiteral("color: #00ff00;"));
    EXPECT_EQ(label(window, "LFirm")->text(), QStringLiteral("Write in Progress..."));
    EXPECT_EQ(label(window, "LFirm")->styleSheet(), QStringLiteral("color: #008000;"));
    EXPECT_EQ(label(window, "LProj")->text(), QStringLiteral("File Project not found"));
    EXPECT_EQ(label(window, "LProj")->styleSheet(), QStringLiteral("color: #ff0000;"));
    startTimer->stop();
}

TEST(Window, CloseDuringTheSequenceWaitsForItAndReleasesThePort) {
    Bench bench;
    bench.sim.SetPacing(115200); // about 0.4 s for the firmware at line pace
    auto* window = new TFUpdate(toQt(bench.Args(tokens("FW", "FR", "NO", "NO"))), fastOptions());
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TFUpdate> alive(window);
    QSignalSpy finished(window, &TFUpdate::Sequence_Finished);
    window->show();
    bool attempted = false;
    QTimer::singleShot(600, window, [&] {
        ASSERT_TRUE(window->Sequence()->Running());
        EXPECT_FALSE(window->close()); // refused while the sequence runs
        EXPECT_TRUE(window->isVisible());
        attempted = true;
    });
    EXPECT_TRUE(finished.wait(20000));
    EXPECT_TRUE(attempted);
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 2000); // closed and deleted after the sequence
    EXPECT_TRUE(bench.Holds(kFirmwareArea, bench.FirmwareBytes));
    const int fd = ::open(bench.sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}
