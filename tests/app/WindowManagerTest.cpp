// Windows under a real window manager: minimising and restoring a window (the title bar's button,
// "show desktop", the task bar) sends it show events of its own, which must not count as the
// window being opened again.

#include "app/TFQuilloneFirmWare.h"
#include "configurations/TFNew_Project.h"
#include "configurations/TFOpenConf.h"
#include "configurations/TFParGen.h"
#include "language/LangTable.h"
#include "shell/ProgramState.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include "support/WidgetHelpers.h"
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Quillon;
using QuillonTest::Child;

namespace {

bool Xdotool(const QString& command, QWidget* window) {
    return QProcess::execute(QStringLiteral("xdotool"), {command, QStringLiteral("--sync"),
                                                         QString::number(window->winId())}) == 0;
}

// Has the window manager minimise the window and then restore and activate it, as a user does.
void Minimise_And_Restore(QWidget* window) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(Xdotool(QStringLiteral("windowminimize"), window));
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->isMinimized(); }, 5000));
    ASSERT_TRUE(Xdotool(QStringLiteral("windowactivate"), window));
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isMinimized(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Load_Default_Lang(); }
    QuillonTest::ProjectFolder folder{QStringLiteral("Plant 1")};
    QuillonTest::MessageRecorder recorder{false}; // questions answered No
};

} // namespace

TEST_F(WindowManagerTest, SetCommunicationKeepsAnEditThroughMinimiseAndRestore) {
    folder.write(QStringLiteral("ParGen.xml"), QuillonTest::kDialogDefaultsFile);
    TFParGen dialog;
    dialog.show();
    QLineEdit* port = Child<QLineEdit>(&dialog, "E_PORT");
    ASSERT_EQ(port->text(), QStringLiteral("10001"));
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("10002"));

    Minimise_And_Restore(&dialog);
    EXPECT_EQ(port->text(), QStringLiteral("10002"));
    QTest::keyClick(&dialog, Qt::Key_Escape); // still a change: Cancel asks, and No stays
    EXPECT_EQ(recorder.texts().size(), 1);
    EXPECT_TRUE(dialog.isVisible());

    QTest::mouseClick(Child<QPushButton>(&dialog, "Btn_OK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(folder.read(QStringLiteral("ParGen.xml")).contains("<Eth_PORT>10002</Eth_PORT>"));
}

TEST_F(WindowManagerTest, NewConfigurationKeepsTheTypedName) {
    TFNew_Project dialog;
    dialog.show();
    QTest::keyClicks(Child<QLineEdit>(&dialog, "E_New_Proj"), QStringLiteral("Plant 2"));
    Minimise_And_Restore(&dialog);
    QTest::mouseClick(Child<QPushButton>(&dialog, "Btn_OK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_EQ(State().Name_Project, QStringLiteral("Plant 2"));
}

TEST_F(WindowManagerTest, OpenConfigurationKeepsTheSelection) {
    QDir(State().Path_Projects).mkdir(QStringLiteral("Alpha"));
    TFOpenConf dialog;
    dialog.show();
    QListWidget* list = Child<QListWidget>(&dialog, "ListBox1");
    ASSERT_EQ(list->currentItem()->text(), QStringLiteral("Plant 1"));
    QTest::keyClick(list, Qt::Key_Home); // "Alpha"
    ASSERT_EQ(list->currentItem()->text(), QStringLiteral("Alpha"));
    Minimise_And_Restore(&dialog);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Alpha"));
    QTest::mouseClick(Child<QPushButton>(&dialog, "Btn_OK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Name_Conf(), QStringLiteral("Alpha"));
}

// The serial button follows the hardware type when the window opens and after Set
// Communication, not when the window comes back from the task bar.
TEST_F(WindowManagerTest, MainWindowKeepsTheSerialButtonThroughMinimiseAndRestore) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("PROJECTS/P"));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("Quillon.xml"),
          "<Conf_Settings><lastproj><projectname>P</projectname></lastproj></Conf_Settings>");
    write(QStringLiteral("PROJECTS/P/ParGen.xml"),
          "<Par_Gen><Select_Device>1</Select_Device></Par_Gen>");
    TFQuilloneFirmWare window(dir.path());
    window.show();
    QPushButton* serial = Child<QPushButton>(&window, "Btn_CreateBinSer");
    ASSERT_FALSE(serial->isVisible());

    write(QStringLiteral("PROJECTS/P/ParGen.xml"),
          "<Par_Gen><Select_Device>0</Select_Device></Par_Gen>");
    Minimise_And_Restore(&window);
    EXPECT_FALSE(serial->isVisible());
}
