// Ethernet_Update's window, offscreen: the job's title, one status line per operation, the
// progress bar and the summary line, for a run that succeeds and one that meets a protected
// device.
#include "TFEthernetUpdate.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

using namespace SerUpdate;

namespace {

// A device that answers everything, with the given protection word; a read gives back what was
// written, with the byte at corruptAt changed when that is given.
class AnsweringDevice : public TJobDevice {
public:
    // With corruptAt set, every read has one bit flipped at that offset, so the first operation
    // that reads back already fails.
    explicit AnsweringDevice(std::uint32_t word, std::optional<std::size_t> corruptAt = {})
        : word_(word), corruptAt_(corruptAt) {}
    TStepResult GoToBoot(std::uint16_t) override { return TStepResult::Ok; }
    TStepResult GoToApp() override { return TStepResult::Ok; }
    TStepResult ReadProtection(std::uint8_t, std::uint32_t, std::uint32_t& word) override {
        word = word_;
        return TStepResult::Ok;
    }
    TStepResult Erase(std::uint8_t, std::uint32_t, std::uint32_t) override {
        return TStepResult::Ok;
    }
    TStepResult Write(const TImage& image, const TProgressReport& progress) override {
        // Kept for the next Read, which returns the latest image written, whatever bank or address
        // it is asked for.
        written_ = image.Bytes;
        progress(image.Bytes.size());
        return TStepResult::Ok;
    }
    TStepResult Read(const TImage&, std::uint32_t, std::vector<std::uint8_t>& bytes,
                     const TProgressReport& progress) override {
        bytes = written_;
        // An offset past the image makes at() throw, so a wrong corruptAt cannot go unnoticed.
        // 0x10 turns the file's 'x' (0x78) into 'h' (0x68).
        if (corruptAt_)
            bytes.at(*corruptAt_) ^= 0x10;
        progress(bytes.size());
        return TStepResult::Ok;
    }
    TStepResult WriteCheckWord(std::uint8_t, std::uint32_t, std::uint8_t, std::uint32_t,
                               std::uint32_t) override {
        return TStepResult::Ok;
    }
    bool Answered() const override { return true; }
    int Retries() const override { return 0; }

private:
    std::uint32_t word_;
    std::optional<std::size_t> corruptAt_;
    std::vector<std::uint8_t> written_;
};

class EthernetWindowTest : public ::testing::Test {
protected:
    TJob job() const {
        const std::string file = dir.filePath(QStringLiteral("fw.sim")).toStdString();
        std::ofstream(file, std::ios::binary) << std::string(1000, 'x');
        TJob j;
        j.Title = "Varnholt - DU52816 Ethernet Update <b>";
        j.Protections = {0x5A3};
        TJobOperation op;
        op.FileName = file;
        op.StartAddress = 0x8000;
        op.ReadBack = true;
        TJobOperation config = op;
        config.Bank = TBankType::Configuration;
        config.StartAddress = 0x68000;
        j.Operations = {op, config};
        return j;
    }

    // Shows the window for a device with this protection word until the run has ended.
    std::unique_ptr<TFEthernetUpdate> runWindow(std::uint32_t word,
                                                std::optional<std::size_t> corruptAt = {}) const {
        // The window outlives this call, so the factory captures the word and the offset by value.
        auto window = std::make_unique<TFEthernetUpdate>(
            job(), [word, corruptAt](const TIpv4Address&, std::uint16_t, std::string&) {
                return std::make_unique<AnsweringDevice>(word, corruptAt);
            });
        // The spy must be connected before the window is shown, and wait counts only signals that
        // arrive while it is waiting, so the run has to end from the event loop. After ten seconds
        // a failure is recorded and the window is returned all the same.
        QSignalSpy finished(window.get(), &TFEthernetUpdate::Run_Finished);
        window->show();
        EXPECT_TRUE(finished.wait(10000));
        return window;
    }

    QString text(const QWidget& window, const char* name) const {
        const auto* label = window.findChild<QLabel*>(QLatin1String(name));
        // A missing label gives a text such as "(no LSummary)", so the comparison fails with the
        // name rather than on a null pointer.
        return label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
    }

    // Removed with its files when the fixture is destroyed, which is after the test's local window
    // is gone.
    QTemporaryDir dir;
};

TEST_F(EthernetWindowTest, ShowsEachOperationAndTheSummary) {
    // Word 0 lets the job run although it is not in Protections, which holds just 0x5A3.
    const auto window = runWindow(0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Varnholt - DU52816 Ethernet Update <b>"));
    EXPECT_EQ(text(*window, "L_Title"), QStringLiteral("Varnholt - DU52816 Ethernet Update <b>"))
        << "shown as plain text";
    EXPECT_EQ(text(*window, "L_Operation1"), QStringLiteral("FIRMWARE :"));
    EXPECT_EQ(text(*window, "L_Operation2"), QStringLiteral("CONFIGURATION :"));
    EXPECT_EQ(text(*window, "LOperation1"), QStringLiteral("OK"));
    EXPECT_EQ(text(*window, "LOperation2"), QStringLiteral("OK"));
    EXPECT_EQ(text(*window, "LSummary"), QStringLiteral("Update complete"));
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("LSummary"))->isVisible());
    EXPECT_EQ(window->findChild<QProgressBar*>(QStringLiteral("GPB"))->value(), 100);
    EXPECT_TRUE(window->close());
}

// Closed within its start delay: the job never starts, no device is made, and it ends as
// cancelled.
TEST_F(EthernetWindowTest, ClosedBeforeItsStartIsCancelledAndSendsNothing) {
    int devicesMade = 0;
    TFEthernetUpdate window(job(), [&devicesMade](const TIpv4Address&, std::uint16_t,
                                                  std::string&) -> std::unique_ptr<TJobDevice> {
        ++devicesMade;
        return std::make_unique<AnsweringDevice>(0);
    });
    window.show();
    EXPECT_TRUE(window.close());
    QTest::qWait(500); // past the start delay
    EXPECT_EQ(devicesMade, 0);
    EXPECT_EQ(window.Run().Outcome().ExitCode, 13);
    EXPECT_EQ(ethernetResultLine(window.Run()),
              "result=error stage=init code=13 port=0.0.0.0:0 reason=cancelled");
    EXPECT_EQ(text(window, "LSummary"), QStringLiteral("Update failed: cancelled"));
    EXPECT_EQ(text(window, "LOperation1"), QStringLiteral("Not Done"));
}

TEST_F(EthernetWindowTest, AProtectedDeviceStopsTheJobAndSaysSo) {
    // 0x1234 is neither 0 nor the job's 0x5A3, so the first operation ends at the protection check
    // and the second is not started.
    const auto window = runWindow(0x1234);
    EXPECT_EQ(text(*window, "LOperation1"), QStringLiteral("PROTECTION"));
    EXPECT_EQ(text(*window, "LOperation2"), QStringLiteral("Not Done"));
    EXPECT_EQ(text(*window, "LSummary"), QStringLiteral("Update failed: device protected"));
    EXPECT_EQ(window->Run().Outcome().ExitCode, 7);
}

TEST_F(EthernetWindowTest, AReadBackThatDiffersNamesItsFirstDifferingAddress) {
    // Offset 700 is 0x2BC; added to the firmware start 0x8000 it gives 0x82BC, shown with six
    // digits. The configuration stays undone because the first operation has already failed.
    const auto window = runWindow(0, 700);
    EXPECT_EQ(text(*window, "LOperation2"), QStringLiteral("Not Done"));
    EXPECT_EQ(text(*window, "LSummary"),
              QStringLiteral("Update failed: verification failed at 0x0082BC"));
    EXPECT_EQ(window->Run().Outcome().ExitCode, 10);
}

} // namespace
