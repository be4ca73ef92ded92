// Texts from language files, folder and file names are shown as they are: labels, message
// boxes and hints never take them for HTML.
#include "app/TFQuilloneFirmWare.h"
#include "language/LangTable.h"
#include "shell/MessageSeam.h"
#include "shell/PlainToolTips.h"
#include "shell/ProgramState.h"
#include "shell/WindowLook.h"

#include "support/QtPrinters.h"
#include "support/WidgetHelpers.h"
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Quillon;

namespace {

class PlainTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset_State();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("LANGUAGE")));
    }
    void TearDown() override { Message::Set_Handler({}); }

    // English.lng giving each row in `rows` the text `text`.
    void writeLanguage(const QList<int>& rows, const QByteArray& text) {
        QFile file(dir.filePath(QStringLiteral("LANGUAGE/English.lng")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const int row : rows)
            file.write("STR" + QByteArray::number(row) + " = " + text + "\r\n");
    }

    QTemporaryDir dir;
};

// Shows the text as its own characters: the label is plain and wide enough for "<b>x".
void expectShownLiterally(QLabel* label, const QString& text) {
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(text));
}

// Notes whether anything opens a FIFO for reading, and lets such a reader go on at once.
class FifoWatch {
public:
    explicit FifoWatch(const QByteArray& path) : path_(path) {
        thread_ = std::thread([this] {
            while (!stop_) {
                // Opening the writing end succeeds only while someone holds the reading end.
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened_ = true;
                    ::close(fd); // the reader sees the end of the file and carries on
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FifoWatch() {
        stop_ = true;
        thread_.join();
    }
    bool opened() const { return opened_; }

private:
    QByteArray path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread thread_;
};

} // namespace

TEST_F(PlainTextTest, LabelAndRealMessageBoxShowMarkupLiterally) {
    writeLanguage({9, 18}, "<b>x");
    TFQuilloneFirmWare window(dir.path());
    window.show();
    expectShownLiterally(window.findChild<QLabel*>(QStringLiteral("L_Name_Conf")),
                         QStringLiteral("<b>x"));

    // No seam handler: the real box opens. Set Communication without a configuration shows
    // row 18 in it.
    bool seen = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        expectShownLiterally(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")),
                             QStringLiteral("<b>x"));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    answer.start(10);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Btn_Prm_Gen")),
                      Qt::LeftButton);
    EXPECT_TRUE(seen);
}

TEST_F(PlainTextTest, AnImageNamedByALanguageRowIsNeverRead) {
    const QString fifo = dir.filePath(QStringLiteral("F"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QList<int> everyRow;
    for (int row = 0; row < kLangTableRows; ++row)
        everyRow.append(row);
    writeLanguage(everyRow, "<img src=\"" + QFile::encodeName(fifo) + "\">");
    Message::Set_Handler([](Message::Kind, const QString&) { return false; });
    PlainToolTips plainToolTips; // as the configurator's application installs it
    qApp->installEventFilter(&plainToolTips);
    FifoWatch watch(QFile::encodeName(fifo));
    {
        TFQuilloneFirmWare window(dir.path(), dir.path());
        window.show();
        // Every window laid out and painted, and every hint shown once.
        QList<QWidget*> windows{&window};
        for (QDialog* dialog : window.findChildren<QDialog*>())
            windows.append(dialog);
        for (QWidget* shown : windows) {
            shown->show();
            (void)shown->grab();
            for (QWidget* widget : shown->findChildren<QWidget*>()) {
                if (widget->toolTip().isEmpty())
                    continue;
                QHelpEvent hover(QEvent::ToolTip, QPoint(1, 1), widget->mapToGlobal(QPoint(1, 1)));
                QApplication::sendEvent(widget, &hover);
                // A hint that is no markup (a path) Qt shows as plain text by itself.
                const QString hint = widget->toolTip();
                EXPECT_EQ(QToolTip::text(),
                          Qt::mightBeRichText(hint)
                              ? Qt::convertFromPlainText(hint, Qt::WhiteSpaceNormal)
                              : hint)
                    << widget->objectName().toStdString();
            }
            if (shown != &window)
                shown->hide();
        }
        QToolTip::hideText();
        window.close();
    }
    qApp->removeEventFilter(&plainToolTips);
    EXPECT_FALSE(watch.opened());
}

TEST_F(PlainTextTest, DisabledGlyphButtonGreysItsCaption) {
    GlyphButton button(nullptr, QStringLiteral("Btn"), QIcon());
    button.setText(QStringLiteral("MMMM"));
    button.resize(120, 30);
    // The darkest grey of the button: its caption's strokes.
    const auto darkest = [&button] {
        const QImage image = button.grab().toImage();
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    const int enabled = darkest();
    button.setEnabled(false);
    const int disabled = darkest();
    EXPECT_LT(enabled, 0x60);
    EXPECT_GT(disabled, 0x98) << "enabled " << enabled;
}
