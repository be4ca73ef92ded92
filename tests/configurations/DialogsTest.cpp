/*
 * Drives the dialogs for creating, opening and setting up a configuration as a user would, with
 * key presses and mouse clicks, and checks what ends up on the screen, in the shared State() and
 * on disk. Each test gets its own project folder and a recorder that collects the messages and
 * answers the questions. The parameter dialog's tests share a second fixture that adds the dialog
 * itself. Many tests show and hide one dialog several times, because showing it is what refills
 * its controls.
 */
#include "configurations/ConfigurationFolders.h"
#include "configurations/ParameterFile.h"
#include "configurations/TFNew_Project.h"
#include "configurations/TFOpenConf.h"
#include "configurations/TFParGen.h"
#include "language/LangTable.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include "support/WidgetHelpers.h"
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace Quillon;
using QuillonTest::Child;

namespace {

class DialogsTest : public ::testing::Test {
protected:
    // The tests compare whole message texts, so the default language has to be loaded before each
    // one.
    void SetUp() override { Load_Default_Lang(); }
    QuillonTest::ProjectFolder folder{QStringLiteral("Plant 1")};
    QuillonTest::MessageRecorder recorder;
};

} // namespace

TEST_F(DialogsTest, NewConfigurationNames) {
    QDir(State().Path_Projects).mkdir(QStringLiteral("Existing"));
    // The folder "Existing" is there already, and "EXISTING" must be refused too: names are
    // compared without regard to case.
    const struct {
        const char* name;
        const char* message; // empty: created
    } cases[] = {
        {"", "Error! Name Project is not valid"},
        {"Existing", "Error! Name project is not valid because directory already exists"},
        {"EXISTING", "Error! Name project is not valid because directory already exists"},
        {"a/b", "Error! Name project is not valid"},
        {"..", "Error! Name project is not valid"},
        {"x:y", "Error! Name project is not valid"},
        {"dot.", "Error! Name project is not valid"},
        {"Plant 2", ""},
    };
    // One dialog serves all cases. A refused name stays in the box, so show() has to empty it:
    // otherwise the third case would read "ExistingEXISTING".
    TFNew_Project dialog;
    for (const auto& c : cases) {
        recorder.messages.clear();
        dialog.show();
        QTest::keyClicks(Child<QLineEdit>(&dialog, "E_New_Proj"), QString::fromLatin1(c.name));
        QTest::mouseClick(Child<QPushButton>(&dialog, "Btn_OK"), Qt::LeftButton);
        if (*c.message) {
            EXPECT_EQ(recorder.texts(), QStringList{QString::fromLatin1(c.message)}) << c.name;
            EXPECT_TRUE(dialog.isVisible()) << c.name;
            EXPECT_EQ(Child<QLineEdit>(&dialog, "E_New_Proj")->text(), QString::fromLatin1(c.name));
        } else {
            EXPECT_TRUE(recorder.messages.isEmpty()) << c.name;
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        dialog.hide();
    }
    EXPECT_EQ(State().Name_Project, QStringLiteral("Plant 2"));
    EXPECT_TRUE(QDir(State().Path_Projects + QStringLiteral("/Plant 2/bin")).exists());
    EXPECT_FALSE(QFile::exists(State().Path_Projects + QStringLiteral("/Plant 2/ParGen.xml")));
    // The refused "a/b" must not leave its first part behind as a folder.
    EXPECT_FALSE(QDir(State().Path_Projects + QStringLiteral("/a")).exists());
    // The three are Plant 1 from the fixture, Existing and Plant 2, so no refused name has made a
    // folder.
    EXPECT_EQ(QDir(State().Path_Projects).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

TEST_F(DialogsTest, EnterInTheNameBoxRunsOkOnce) {
    QDir(State().Path_Projects).mkdir(QStringLiteral("Existing"));
    TFNew_Project dialog;
    QLineEdit* name = Child<QLineEdit>(&dialog, "E_New_Proj");
    // Qt::Key_Return is the main key and Qt::Key_Enter the one on the number pad; both have to
    // work.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (const char* refused : {"", "Existing"}) {
            recorder.messages.clear();
            dialog.show();
            QTest::keyClicks(name, QString::fromLatin1(refused));
            QTest::keyClick(name, key);
            // Exactly one message: if both the name box and a default button reacted to the key,
            // the refusal would appear twice.
            EXPECT_EQ(recorder.messages.size(), 1) << refused;
            EXPECT_TRUE(dialog.isVisible());
            dialog.hide();
        }
    }
    dialog.show();
    QTest::keyClicks(name, QStringLiteral("Plant 2"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(State().Name_Project, QStringLiteral("Plant 2"));
}

TEST_F(DialogsTest, DialogsOpenCentredOnTheScreen) {
    TFNew_Project newProject;
    TFOpenConf openConf;
    TFParGen parGen; // collapsed, so that it fits on the test screen
    // click() works on a dialog that is not shown yet, so the size is already the collapsed one
    // when show() places the window.
    for (const char* button :
         {"Btn_Select_Device_Collapse", "Btn_Ethernet_Collapse", "Btn_DNET_Slave_Collapse"})
        Child<QPushButton>(&parGen, button)->click();
    for (QDialog* dialog : std::initializer_list<QDialog*>{&newProject, &openConf, &parGen}) {
        // Moved into the corner first, so that only show() can have centred it. The frame is
        // measured, and two pixels are allowed for rounding.
        dialog->move(0, 0);
        dialog->show();
        const QPoint centre = dialog->screen()->availableGeometry().center();
        EXPECT_LE((dialog->frameGeometry().center() - centre).manhattanLength(), 2)
            << dialog->objectName().toStdString();
        dialog->hide();
    }
}

TEST_F(DialogsTest, OpenPreselectsTheOpenConfigurationInAnyCase) {
    QDir projects(State().Path_Projects);
    projects.mkdir(QStringLiteral("Alpha"));
    projects.mkdir(QStringLiteral(".hidden"));
    // Written in capitals while the folder is "Plant 1": the preselection has to ignore case and
    // still give the name as it is on disk.
    State().Path_Project = State().Path_Projects + QStringLiteral("/PLANT 1");
    TFOpenConf dialog;
    dialog.show();
    QListWidget* list = Child<QListWidget>(&dialog, "ListBox1");
    // Two entries, Alpha and Plant 1: the folder starting with a dot is not offered.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Plant 1"));
    EXPECT_EQ(dialog.Name_Conf(), QStringLiteral("Plant 1"));
    list->setCurrentRow(0);
    EXPECT_EQ(dialog.Name_Conf(), QStringLiteral("Alpha"));
    dialog.resize(600, 500);
    // The list grows with the window and leaves 32 pixels of its width free, so it is 568 wide
    // here.
    EXPECT_EQ(list->width(), 600 - 32);
}

TEST_F(DialogsTest, OpenWithNothingOpenPicksTheFirstAndAnEmptyListNothing) {
    State().Path_Project.clear();
    TFOpenConf dialog;
    dialog.show();
    EXPECT_EQ(dialog.Name_Conf(), QStringLiteral("Plant 1"));
    dialog.hide();
    // Removes the only configuration, so that the next show() fills an empty list.
    QDir(State().Path_Projects + QStringLiteral("/Plant 1")).removeRecursively();
    dialog.show();
    EXPECT_EQ(dialog.Name_Conf(), QString());
    // The empty name of an empty list must be harmless to pass on: no project is open afterwards.
    Open_Configuration(dialog.Name_Conf());
    EXPECT_FALSE(Is_Project_Open());
}

namespace {

class ParGenTest : public DialogsTest {
protected:
    QLineEdit* edit(const char* name) { return Child<QLineEdit>(&dialog, name); }
    void setText(const char* name, const QString& text) { edit(name)->setText(text); }
    void clickOk() { QTest::mouseClick(Child<QPushButton>(&dialog, "Btn_OK"), Qt::LeftButton); }
    // Types as a user does: each key goes to whichever control has the focus at that moment.
    void typeIntoFocus(const QString& text) {
        // The focus is asked for again before each character, because a dot may have moved it.
        // Fetching the widget once would send the whole text to the first box.
        for (const QChar c : text)
            QTest::keyClick(dialog.focusWidget(), c.toLatin1());
    }
    // Built together with the fixture, so before SetUp loads the language. As a member of the
    // derived class it is destroyed before the recorder and the project folder it works with.
    TFParGen dialog;
};

} // namespace

// The checks themselves are the model's (ParGenModelTest); here each box is read for its
// parameter and the first failure reaches a message box.
TEST_F(ParGenTest, ChecksReadEachBoxAndReportOnlyTheFirstFailure) {
    // The row is the language table's number for the expected message. Several values lie just
    // outside their range: 256 for an address, 64 for the id, 456 for the sizes. "abc" in E_GAT2
    // passes because the gateway is not ticked.
    const struct {
        const char* control;
        const char* text;
        int row; // 0: passes
    } cases[] = {
        {"E_IP1", "", 438},
        {"E_IP2", "256", 439},
        {"E_IP3", "x", 440},
        {"E_IP4", "-1", 441},
        {"E_SM1", "x", 442},
        {"E_SM2", "x", 443},
        {"E_SM3", "x", 444},
        {"E_SM4", "x", 445},
        {"E_GAT2", "abc", 0},
        {"E_PORT", "10000", 450},
        {"E_ID_DNET_Slave", "64", 451},
        {"E_NB_IN_DNET_Slave", "456", 452},
        {"E_NB_OUT_DNET_Slave", "456", 453},
    };
    for (const auto& c : cases) {
        dialog.show(); // refills the defaults, which pass
        recorder.messages.clear();
        setText(c.control, QString::fromLatin1(c.text));
        EXPECT_EQ(dialog.Controllo_Dati(), c.row == 0) << c.control << "=" << c.text;
        const QStringList expected = c.row ? QStringList{Lang(c.row)} : QStringList{};
        EXPECT_EQ(recorder.texts(), expected) << c.control << "=" << c.text;
        // Has to be hidden again: show() does nothing on a visible dialog, and the bad value would
        // stay for the next case.
        dialog.hide();
    }
    dialog.show();
    recorder.messages.clear();
    // The faulty last box is filled before the first one, so the single message, row 438, shows
    // that the boxes are checked in their own order and that checking stops at the first failure.
    setText("E_NB_OUT_DNET_Slave", QStringLiteral("999"));
    setText("E_IP1", QString());
    EXPECT_FALSE(dialog.Controllo_Dati());
    EXPECT_EQ(recorder.texts(), QStringList{Lang(438)});
}

// Controls are tied to parameters by their "parameterKey" property. With none, a parameter could
// not be edited; with two, it would be unclear which control's value counts.
TEST_F(ParGenTest, EveryParameterOfTheTableHasOneControl) {
    for (const ParameterRow& row : kParameterTable) {
        int bound = 0;
        for (const QWidget* control : dialog.findChildren<QWidget*>()) {
            if (control->property("parameterKey").toString() == QLatin1String(row.key))
                ++bound;
        }
        EXPECT_EQ(bound, 1) << row.key;
    }
}

// The parameter file stores the index and not the text, so index 0 of the baud list has to stay
// 125K. Reordering the items would change the meaning of files already saved.
TEST_F(ParGenTest, ListsOfferTheirItemsInIndexOrder) {
    const struct {
        const char* control;
        QStringList items;
    } cases[] = {
        {"CB_Select_Device",
         {QStringLiteral("Old Hardware (with Jumper)"),
          QStringLiteral("New Hardware (with Dip-Switch)")}},
        {"CB_Eth_Protocol", {QStringLiteral("TCP"), QStringLiteral("UDP")}},
        {"CB_Baud_DNET_Slave",
         {QStringLiteral("125K"), QStringLiteral("250K"), QStringLiteral("500K")}},
    };
    for (const auto& c : cases) {
        const QComboBox* combo = Child<QComboBox>(&dialog, c.control);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        EXPECT_EQ(items, c.items) << c.control;
    }
}

TEST_F(ParGenTest, GatewayIsCheckedOnlyWhileTicked) {
    dialog.show();
    setText("E_GAT4", QStringLiteral("256"));
    // The tick alone makes the 256 count: the same kind of bad gateway value passes in the test
    // above, where the box is not ticked.
    Child<QCheckBox>(&dialog, "CB_En_GAT")->setChecked(true);
    EXPECT_FALSE(dialog.Controllo_Dati());
    EXPECT_EQ(recorder.texts(), QStringList{Lang(449)});
}

// A control character pasted into any box, the unticked gateway's included, is refused with the
// box's key: saved, it would make a parameter file that XML cannot read.
TEST_F(ParGenTest, APastedControlCharacterIsRefusedNamingItsField) {
    for (const char* box : {"E_GAT1", "E_PORT"}) {
        dialog.show();
        recorder.messages.clear();
        QApplication::clipboard()->setText(QStringLiteral("1\x01"));
        QLineEdit* target = edit(box);
        target->setFocus();
        // Selects the old number so that the paste replaces it instead of being added to it.
        target->selectAll();
        QTest::keySequence(target, QKeySequence::Paste);
        // Makes sure that the control character got through the paste. If the box had dropped it,
        // the refusal below would prove nothing.
        ASSERT_EQ(target->text(), QStringLiteral("1\x01")) << box;
        clickOk();
        EXPECT_EQ(recorder.texts(),
                  QStringList{QStringLiteral("Error! %1 holds a control character")
                                  .arg(target->property("parameterKey").toString())});
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(QFile::exists(Parameter_File_Path()));
        dialog.hide();
    }
}

TEST_F(ParGenTest, OkWritesTheFileAndTheNextOpeningShowsItAgain) {
    dialog.show();
    // With the gateway unticked this value is not checked, and it must be saved as typed.
    setText("E_GAT2", QStringLiteral("abc"));
    Child<QComboBox>(&dialog, "CB_Baud_DNET_Slave")->setCurrentIndex(0);
    clickOk();
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const ParameterFile file = ParameterFile::Load(Parameter_File_Path());
    EXPECT_EQ(file.Text(QStringLiteral("Eth_GAT2")), QStringLiteral("abc"));
    EXPECT_EQ(file.Text(QStringLiteral("Select_Device")), QStringLiteral("1"));
    EXPECT_EQ(file.Text(QStringLiteral("DeviceNet_Baud")), QStringLiteral("0"));
    // Changes the box while the dialog is hidden, so "abc" can only come back from the file.
    setText("E_GAT2", QStringLiteral("1"));
    dialog.show();
    EXPECT_EQ(edit("E_GAT2")->text(), QStringLiteral("abc"));
    // Filling the boxes sets their texts too, but must not count as a change by the user.
    EXPECT_FALSE(dialog.Is_Change());
}

TEST_F(ParGenTest, FillingFollowsTheFile) {
    // Values the dialog could not have written. A gateway flag of 2 leaves the box unticked, the
    // unreadable baud falls back to index 2 and protocol 5 to index 0. An address of 300 is shown
    // as it stands, since ranges are checked on OK, and the missing Eth_IP2 gets its default, 168.
    folder.write(QStringLiteral("ParGen.xml"),
                 "<P><Eth_En_Gat>2</Eth_En_Gat><DeviceNet_Baud>x</DeviceNet_Baud>"
                 "<Eth_PROTO>5</Eth_PROTO><Eth_IP1>300</Eth_IP1></P>");
    dialog.show();
    // A file without Select_Device means index 0, the old hardware, while no file at all gives the
    // default, 1, as the end of this test shows.
    EXPECT_EQ(Child<QComboBox>(&dialog, "CB_Select_Device")->currentIndex(), 0);
    EXPECT_FALSE(Child<QCheckBox>(&dialog, "CB_En_GAT")->isChecked());
    EXPECT_EQ(Child<QComboBox>(&dialog, "CB_Baud_DNET_Slave")->currentIndex(), 2);
    EXPECT_EQ(Child<QComboBox>(&dialog, "CB_Eth_Protocol")->currentIndex(), 0);
    EXPECT_EQ(edit("E_IP1")->text(), QStringLiteral("300"));
    EXPECT_EQ(edit("E_IP2")->text(), QStringLiteral("168"));
    dialog.hide();
    QFile::remove(Parameter_File_Path());
    dialog.show();
    EXPECT_EQ(Child<QComboBox>(&dialog, "CB_Select_Device")->currentIndex(), 1);
}

TEST_F(ParGenTest, MalformedFileIsReportedAndTheDefaultsOffered) {
    folder.write(QStringLiteral("ParGen.xml"), "<P><Eth_IP1>1</P>");
    dialog.show();
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].second.contains(QStringLiteral("ParGen.xml")));
    EXPECT_EQ(edit("E_IP4")->text(), QStringLiteral("15"));
    // OK replaces the broken file with a complete one, which is why it can be loaded again here.
    clickOk();
    EXPECT_EQ(ParameterFile::Load(Parameter_File_Path()).Text(QStringLiteral("Eth_IP4")),
              QStringLiteral("15"));
}

TEST_F(ParGenTest, WriteFailureKeepsTheDialogOpen) {
    dialog.show();
    // Made after show(), so that opening the dialog does not meet the folder and only the saving
    // fails.
    QDir(folder.project()).mkdir(QStringLiteral("ParGen.xml")); // a folder in the file's place
    clickOk();
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].first, Message::Kind::Error);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ParGenTest, CancelAsksOnlyAfterAChange) {
    dialog.show();
    QTest::mouseClick(Child<QPushButton>(&dialog, "Btn_Cancel"), Qt::LeftButton);
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    setText("E_PORT", QStringLiteral("1"));
    // The change is remembered when it happens and not found by comparing values, so putting the
    // old number back does not clear it. setText counts just as typing does.
    setText("E_PORT", QStringLiteral("10001")); // undone by hand: still a change
    recorder.setAnswer(false);
    QTest::mouseClick(Child<QPushButton>(&dialog, "Btn_Cancel"), Qt::LeftButton);
    EXPECT_EQ(recorder.texts(), QStringList{Lang(454)});
    EXPECT_TRUE(dialog.isVisible());
    recorder.setAnswer(true);
    QTest::mouseClick(Child<QPushButton>(&dialog, "Btn_Cancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(Parameter_File_Exists());
}

TEST_F(ParGenTest, DotMovesToTheNextAddressBoxAndTypingReplacesItsNumber) {
    dialog.show(); // the boxes hold 192.168.0.15, 255.255.255.0 and 192.168.0.1
    edit("E_IP1")->setFocus();
    edit("E_IP1")->selectAll();
    // The selected 192 gives way to 10. Each dot is swallowed, moves to the next box and selects
    // its number, so the 1 replaces 168, the 2 replaces 0 and the 3 replaces 15. The last dot goes
    // on to E_SM1.
    typeIntoFocus(QStringLiteral("10.1.2.3."));
    EXPECT_EQ(edit("E_IP1")->text(), QStringLiteral("10"));
    EXPECT_EQ(edit("E_IP2")->text(), QStringLiteral("1"));
    EXPECT_EQ(edit("E_IP3")->text(), QStringLiteral("2"));
    EXPECT_EQ(edit("E_IP4")->text(), QStringLiteral("3"));
    EXPECT_EQ(dialog.focusWidget(), edit("E_SM1")); // the chain runs on into the mask
    EXPECT_EQ(edit("E_SM1")->selectedText(), QStringLiteral("255"));
    // The chain ends at the last gateway box: the dot is still swallowed, but the focus stays.
    edit("E_GAT4")->setFocus();
    typeIntoFocus(QStringLiteral("."));
    EXPECT_EQ(edit("E_GAT4")->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.focusWidget(), edit("E_GAT4"));
    edit("E_PORT")->setFocus();
    // The port is not an address box, so here the dot is an ordinary character. It is let in and
    // left to the check on OK.
    typeIntoFocus(QStringLiteral("."));
    EXPECT_EQ(edit("E_PORT")->text(), QStringLiteral("10001."));
}

TEST_F(ParGenTest, EnterHasNoMeaningAnywhere) {
    dialog.show();
    for (const char* name : {"E_IP1", "E_PORT", "E_NB_OUT_DNET_Slave", "CB_Select_Device",
                             "CB_Eth_Protocol", "CB_En_GAT"}) {
        // Fetched as a plain QWidget, since the names cover edits, a check box and combo boxes.
        QWidget* control = Child<QWidget>(&dialog, name);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Enter);
        EXPECT_TRUE(dialog.isVisible()) << name;
    }
    // If Enter had reached a collapse button, the controls of that group would be hidden now.
    for (const char* name : {"CB_Select_Device", "L_IP_Add", "E_ID_DNET_Slave"})
        EXPECT_TRUE(Child<QWidget>(&dialog, name)->isVisible()) << name << " collapsed";
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_FALSE(Parameter_File_Exists());
    // QDialog passes Enter to its default button, and push buttons inside a dialog are autoDefault
    // unless told otherwise. A button added later without switching that off fails here.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault() || button->autoDefault())
            << button->objectName().toStdString();
}

TEST_F(ParGenTest, EscapeIsCancelAndTheCloseBoxIsSilent) {
    dialog.show();
    QTest::keyClick(edit("E_IP1"), Qt::Key_Escape);
    EXPECT_TRUE(recorder.messages.isEmpty()); // nothing changed: no question
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    QTest::keyClicks(edit("E_PORT"), QStringLiteral("1"));
    recorder.setAnswer(false);
    QTest::keyClick(edit("E_PORT"), Qt::Key_Escape);
    EXPECT_EQ(recorder.texts(), QStringList{Lang(454)});
    EXPECT_TRUE(dialog.isVisible());
    recorder.setAnswer(true);
    // Sent to a combo box this time: Escape has to reach the dialog from there as well.
    QTest::keyClick(Child<QComboBox>(&dialog, "CB_Eth_Protocol"), Qt::Key_Escape);
    // Two, because the recorder still holds the question that was answered with no.
    EXPECT_EQ(recorder.texts().size(), 2);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    recorder.messages.clear();
    dialog.show();
    QTest::keyClicks(edit("E_PORT"), QStringLiteral("1"));
    // Unlike Escape and Cancel, closing the window drops the changes without asking.
    dialog.close(); // the title bar's close box
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(Parameter_File_Exists());
}

TEST_F(ParGenTest, CollapseAndExpandLayouts) {
    const auto groupTop = [this](const char* name) {
        return Child<QGroupBox>(&dialog, name)->y();
    };
    // Groups lie 6 pixels apart: the first is 58 high, 70 + 58 + 6 = 134, and the second 259, 134
    // + 259 + 6 = 399.
    EXPECT_EQ(groupTop("GB_Select_Device"), 70);
    EXPECT_EQ(groupTop("GB_Ethernet"), 134);
    EXPECT_EQ(groupTop("GB_DNET_Slave"), 399);
    EXPECT_EQ(Child<QPushButton>(&dialog, "Btn_OK")->y(), 571);
    EXPECT_EQ(dialog.size(), QSize(312, 612));
    dialog.show();
    for (const char* button :
         {"Btn_Select_Device_Collapse", "Btn_Ethernet_Collapse", "Btn_DNET_Slave_Collapse"})
        QTest::mouseClick(Child<QPushButton>(&dialog, button), Qt::LeftButton);
    // A collapsed group is 26 high, so the tops become 70 + 26 + 6 = 102 and 102 + 26 + 6 = 134.
    // The buttons and the dialog's height both move up by the 398 pixels saved: 571 to 173 and 612
    // to 214.
    EXPECT_EQ(groupTop("GB_Ethernet"), 102);
    EXPECT_EQ(groupTop("GB_DNET_Slave"), 134);
    EXPECT_EQ(Child<QPushButton>(&dialog, "Btn_Cancel")->y(), 173);
    EXPECT_EQ(dialog.size(), QSize(312, 214));
    EXPECT_FALSE(Child<QPushButton>(&dialog, "Btn_Ethernet_Collapse")->isVisible());
    EXPECT_TRUE(Child<QPushButton>(&dialog, "Btn_Ethernet_Expande")->isVisible());
    QTest::mouseClick(Child<QPushButton>(&dialog, "Btn_Ethernet_Expande"), Qt::LeftButton);
    // The group gets its full height of 259 back but keeps its raised top, as the one above it is
    // still collapsed.
    EXPECT_EQ(groupTop("GB_DNET_Slave"), 102 + 259 + 6);
    EXPECT_TRUE(edit("E_IP1")->isVisible());
}
