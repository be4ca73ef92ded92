/*
 * Drives the options dialog through its child widgets and checks the language pages, the linked
 * check boxes, the update check and what OK and Cancel keep. The fixture fills a temporary
 * language folder, and a test sets up files and State() before it shows the dialog, because
 * showing is when they are read. Choosing a language asks a question through the message handler
 * and, on yes, changes the global text table at once. State() receives the choices only on OK.
 */
#include "language/LangTable.h"
#include "language/LanguageList.h"
#include "language/TFSoftOptions.h"
#include "language/VersionCheck.h"
#include "shell/MessageSeam.h"
#include "shell/ProgramState.h"
#include "shell/WebLinks.h"

#include "support/HttpStub.h"
#include "support/QtPrinters.h"
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Quillon;
using namespace std::chrono_literals;

namespace {

// The dialog is a member, so it is built before SetUp resets the state and sets the folder. It
// therefore has to take its files and settings when shown, not when constructed.
class SoftOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset_State();
        Set_Program_Folder(dir.path());
        QDir().mkpath(State().Path_Language);
        Load_Default_Lang();
        // The handler captures the fixture, which is why TearDown removes it before the members
        // are destroyed. Only questions are recorded, but every kind of message gets the same
        // answer.
        Message::Set_Handler([this](Message::Kind kind, const QString& text) {
            if (kind == Message::Kind::Question)
                questions.append(text);
            return answerYes;
        });
    }
    void TearDown() override { Message::Set_Handler({}); }

    QString languagePath(const QString& name) const {
        return State().Path_Language + QLatin1Char('/') + name;
    }
    // The default content is enough for tests that only need the file to be listed. A failed
    // ASSERT leaves this helper only, and the calling test runs on.
    void addFile(const QString& name, const QByteArray& bytes = "STR300 = x\r\n") {
        QFile file(languagePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The format is passed explicitly, so the spelling of the extension in the name has no
    // influence on what is written.
    void addFlag(const QString& name) {
        QImage flag(48, 48, QImage::Format_RGB32);
        flag.fill(Qt::red);
        ASSERT_TRUE(flag.save(languagePath(name), "BMP"));
    }
    void addGerman() {
        // QFile::copy does not overwrite, so this fails if a Deutsch.lng is already in the folder.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_DEUTSCH_LNG),
                                languagePath(QStringLiteral("Deutsch.lng"))));
    }
    template <typename T> T* find(const QString& name) {
        T* child = dialog.findChild<T*>(name);
        // ASSERT macros need a void function, so a wrong name or type is reported here without
        // stopping, and the caller receives null.
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    QLabel* label(const QString& name) { return find<QLabel>(name); }
    QPushButton* button(const QString& name) { return find<QPushButton>(name); }
    QCheckBox* box(const QString& name) { return find<QCheckBox>(name); }
    // The names shown in slots 1 to 6, "-" for a hidden slot.
    QStringList slotNames() {
        QStringList names;
        for (int slot = 1; slot <= 6; ++slot) {
            QLabel* name = label(QStringLiteral("L_L%1").arg(slot));
            // isHidden reports the label's own hidden flag. isVisible would also be false for
            // every slot while the dialog itself is not shown.
            names.append(name->isHidden() ? QStringLiteral("-") : name->text());
        }
        return names;
    }

    QTemporaryDir dir;
    QStringList questions;
    bool answerYes = true;
    // The dialog takes its texts from the table when it is created, so the table is filled
    // first (each test runs in a process of its own).
    bool textsLoaded_ = (Load_Default_Lang(), true);
    // Members are initialised in the order of their declaration, so this has to stay below
    // textsLoaded_.
    TFSoftOptions dialog;
};

const QStringList kHiddenSlots = {QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                                  QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")};

} // namespace

// A page has six slots, and positions count from 0 as (page - 1) * 6 + (slot - 1). With 13
// languages, page 3 starts at position 12 and uses one slot. Page 4 lies past the end: it uses no
// slot, yet its position is still computed as 18, so callers must look at the slot count first.
TEST(LanguagePaging, PagesSlotsAndPositions) {
    const struct {
        int languages, page, pages, slotCount, firstPosition;
    } cases[] = {
        {0, 1, 0, 0, 0}, {1, 1, 1, 1, 0},  {6, 1, 1, 6, 0},   {7, 1, 2, 6, 0},
        {7, 2, 2, 1, 6}, {12, 2, 2, 6, 6}, {13, 3, 3, 1, 12}, {13, 4, 3, 0, 18},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lang_Page_Count(c.languages), c.pages) << c.languages;
        EXPECT_EQ(Lang_Slots_In_Use(c.languages, c.page), c.slotCount)
            << c.languages << "/" << c.page;
        EXPECT_EQ(Lang_List_Position(c.page, 1), c.firstPosition) << c.page;
    }
    // Page 2, slot 6 gives 6 + 5 = 11, the last entry of a full second page.
    EXPECT_EQ(Lang_List_Position(2, 6), 11);
}

TEST_F(SoftOptionsTest, ListsRegularLanguageFilesWithoutRegardToCase) {
    // The extension matches in any case but has to be the last one, so "old.lng.bak" is left out.
    // A leading dot does not hide a file from the list.
    for (const char* name : {"Zulu.lng", "german.LNG", "alpha.lng", "Beta.Lng", "notes.txt",
                             "old.lng.bak", ".hidden.lng"})
        addFile(QString::fromLatin1(name));
    // A folder is not a language even with the right extension. Links are judged by their target:
    // DirLink.lng is dropped and FileLink.lng is kept.
    QDir(State().Path_Language).mkpath(QStringLiteral("Folder.lng"));
    QDir(State().Path_Language).mkpath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(languagePath(QStringLiteral("elsewhere")),
                            languagePath(QStringLiteral("DirLink.lng"))));
    ASSERT_TRUE(QFile::link(languagePath(QStringLiteral("alpha.lng")),
                            languagePath(QStringLiteral("FileLink.lng"))));

    // The order ignores case too. A plain byte comparison would put "Beta" and "Zulu" before
    // "alpha".
    EXPECT_EQ(List_Language_Files(State().Path_Language),
              QStringList({QStringLiteral(".hidden.lng"), QStringLiteral("alpha.lng"),
                           QStringLiteral("Beta.Lng"), QStringLiteral("FileLink.lng"),
                           QStringLiteral("german.LNG"), QStringLiteral("Zulu.lng")}));

    dialog.show();
    // Only the last extension is cut off, which leaves ".hidden" with its leading dot.
    EXPECT_EQ(slotNames(), QStringList({QStringLiteral(".hidden"), QStringLiteral("alpha"),
                                        QStringLiteral("Beta"), QStringLiteral("FileLink"),
                                        QStringLiteral("german"), QStringLiteral("Zulu")}));
}

TEST_F(SoftOptionsTest, ALanguageListedWithACapitalExtensionLoads) {
    // The slot shows just "german", so the loader has to find the file again whatever the case of
    // its extension. Adding ".lng" to the name would miss it on a file system that distinguishes
    // case.
    addFile(QStringLiteral("german.LNG"), "STR300 = Optionen\r\n");
    dialog.show();
    QTest::mouseClick(label(QStringLiteral("L_L1")), Qt::LeftButton);
    EXPECT_EQ(Lang(300), QStringLiteral("Optionen"));
}

TEST_F(SoftOptionsTest, AFileTheUserCannotReadIsNotOffered) {
    // Permission bits do not stop root from reading, so the locked file would be listed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    addFile(QStringLiteral("Locked.lng"));
    addFile(QStringLiteral("Open.lng"));
    // Write permission alone leaves the file visible in the folder but unreadable, so listing has
    // to test for read access.
    QFile::setPermissions(languagePath(QStringLiteral("Locked.lng")), QFileDevice::WriteOwner);
    EXPECT_EQ(List_Language_Files(State().Path_Language),
              QStringList({QStringLiteral("Open.lng")}));
}

TEST_F(SoftOptionsTest, SevenLanguagesGiveTwoPages) {
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
        addFile(QString::fromLatin1(name) + QStringLiteral(".lng"));
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(509, 373));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Software Options"));
    EXPECT_EQ(find<QTabWidget>(QStringLiteral("PC_Options"))->currentWidget()->objectName(),
              QStringLiteral("TS_Language"));
    EXPECT_EQ(label(QStringLiteral("L_Sel_Lang"))->text(),
              QStringLiteral("Selected Language : English"));

    EXPECT_EQ(slotNames(),
              QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                           QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F")}));
    EXPECT_EQ(label(QStringLiteral("L_Page_Lang"))->text(), QStringLiteral("Page 1 / 2"));
    EXPECT_TRUE(button(QStringLiteral("Btn_Prev"))->isHidden());
    EXPECT_FALSE(button(QStringLiteral("Btn_Next"))->isHidden());

    QTest::mouseClick(button(QStringLiteral("Btn_Next")), Qt::LeftButton);
    EXPECT_EQ(dialog.Page(), 2);
    // The seventh language is at position 6, which is slot 1 of page 2. The five slots behind it
    // must be cleared of the names from page 1.
    QStringList pageTwo = kHiddenSlots;
    pageTwo[0] = QStringLiteral("G");
    EXPECT_EQ(slotNames(), pageTwo);
    EXPECT_TRUE(label(QStringLiteral("I_L2"))->isHidden());
    EXPECT_EQ(label(QStringLiteral("L_Page_Lang"))->text(), QStringLiteral("Page 2 / 2"));
    EXPECT_FALSE(button(QStringLiteral("Btn_Prev"))->isHidden());
    EXPECT_TRUE(button(QStringLiteral("Btn_Next"))->isHidden());

    QTest::mouseClick(button(QStringLiteral("Btn_Prev")), Qt::LeftButton);
    EXPECT_EQ(dialog.Page(), 1);
    EXPECT_EQ(slotNames().first(), QStringLiteral("A"));
}

// With no languages the page count is 0 while the current page stays 1. Next is visible here,
// unlike on a last page, so the click has to be harmless: there is no page 2 to go to.
TEST_F(SoftOptionsTest, NoLanguageFilesShowNoSlotAndPageOneOfNone) {
    dialog.show();
    EXPECT_EQ(slotNames(), kHiddenSlots);
    EXPECT_EQ(label(QStringLiteral("L_Page_Lang"))->text(), QStringLiteral("Page 1 / 0"));
    EXPECT_TRUE(button(QStringLiteral("Btn_Prev"))->isHidden());
    EXPECT_FALSE(button(QStringLiteral("Btn_Next"))->isHidden());
    QTest::mouseClick(button(QStringLiteral("Btn_Next")), Qt::LeftButton);
    EXPECT_EQ(dialog.Page(), 1);
    EXPECT_EQ(label(QStringLiteral("L_Page_Lang"))->text(), QStringLiteral("Page 1 / 0"));
}

TEST_F(SoftOptionsTest, FlagsFallBackToTheDefaultFlagThenToNone) {
    addFile(QStringLiteral("English.lng"));
    addFile(QStringLiteral("Zulu.lng"));
    // Differs from English.lng in the case of both name and extension, and still has to be found
    // as its flag.
    addFlag(QStringLiteral("english.BMP"));
    dialog.show();
    EXPECT_FALSE(label(QStringLiteral("I_L1"))->isHidden());
    EXPECT_FALSE(label(QStringLiteral("I_L1"))->pixmap().isNull());
    // Zulu has neither its own flag nor a default one, so the picture is hidden while the name
    // next to it stays available.
    EXPECT_TRUE(label(QStringLiteral("I_L2"))->isHidden());
    EXPECT_FALSE(label(QStringLiteral("L_L2"))->isHidden());

    addFlag(QStringLiteral("DefaultFlag.bmp"));
    // Flags are looked up when the dialog is shown, so the new default flag needs a hide and a
    // show to appear.
    dialog.hide();
    dialog.show();
    EXPECT_FALSE(label(QStringLiteral("I_L2"))->isHidden());
    EXPECT_FALSE(label(QStringLiteral("I_L2"))->pixmap().isNull());
}

TEST_F(SoftOptionsTest, ConnectionCheckBoxesEnableEachOther) {
    State().En_Internet = true;
    State().En_Update = true;
    dialog.show();
    QCheckBox* connection = box(QStringLiteral("CB_En_Con"));
    QCheckBox* update = box(QStringLiteral("CB_Update"));
    QPushButton* check = button(QStringLiteral("Btn_Check_Update"));
    // Lists, in this order, whether the update box is enabled, whether it is ticked and whether
    // the check button is enabled. The button needs both the connection and the update tick.
    const auto states = [&] {
        return QStringList({QString::number(update->isEnabled()),
                            QString::number(update->isChecked()),
                            QString::number(check->isEnabled())});
    };
    EXPECT_EQ(states(),
              QStringList({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}));
    connection->click(); // off: both disabled at once, the update box keeps its tick
    EXPECT_EQ(states(),
              QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")}));
    connection->click(); // on again
    EXPECT_EQ(states(),
              QStringList({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}));
    update->click(); // unticked: no check at once
    EXPECT_EQ(states(),
              QStringList({QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}));
    // Off and on again must not enable the button, because the update box is still unticked.
    // Restoring the connection alone is not enough.
    connection->click();
    connection->click();
    EXPECT_EQ(states(),
              QStringList({QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}));
}

TEST_F(SoftOptionsTest, ChoosingALanguageLoadsItButKeepsTheSavedName) {
    addFile(QStringLiteral("English.lng"), Builtin_Language_File_Text().toUtf8());
    addGerman();
    QSignalSpy changed(&dialog, &TFSoftOptions::languageChanged);
    // Set_Lang runs directly inside the click, so the title and labels can be compared with the
    // new table as soon as mouseClick returns.
    QObject::connect(&dialog, &TFSoftOptions::languageChanged, &dialog, &TFSoftOptions::Set_Lang);
    dialog.show();
    // The clicks below go by slot number, so the test stops here if Deutsch is not in slot 1.
    ASSERT_EQ(slotNames().mid(0, 2),
              QStringList({QStringLiteral("Deutsch"), QStringLiteral("English")}));

    QTest::mouseClick(label(QStringLiteral("L_L1")), Qt::LeftButton);
    EXPECT_EQ(questions, QStringList({QStringLiteral(
                             "Do you want to change the Language from English to Deutsch?")}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Lang(300), QStringLiteral("Software-Optionen"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Software-Optionen"));
    // Until OK, the dialog holds the chosen name itself. State() keeps the old one, although the
    // texts have already been replaced.
    EXPECT_EQ(dialog.Language_In_Use(), QStringLiteral("Deutsch"));
    EXPECT_EQ(State().Name_Language, QStringLiteral("English"));
    EXPECT_EQ(label(QStringLiteral("L_Sel_Lang"))->text(),
              QStringLiteral("Gewählte Sprache : Deutsch"));
    EXPECT_EQ(label(QStringLiteral("L_Page_Lang"))->text(), QStringLiteral("Seite 1 / 1"));

    QTest::mouseClick(button(QStringLiteral("Btn_Cancel")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(State().Name_Language, QStringLiteral("English"));
    EXPECT_EQ(Lang(300), QStringLiteral("Software-Optionen")); // the new texts stay in use
}

TEST_F(SoftOptionsTest, AnsweringNoChangesNothingAndTheSameLanguageIsStillAsked) {
    addFile(QStringLiteral("English.lng"), Builtin_Language_File_Text().toUtf8());
    addGerman();
    answerYes = false;
    QSignalSpy changed(&dialog, &TFSoftOptions::languageChanged);
    dialog.show();
    QTest::mouseClick(label(QStringLiteral("I_L1")), Qt::LeftButton); // the flag reacts too
    QTest::mouseClick(label(QStringLiteral("L_L2")), Qt::LeftButton);
    // The second question names the same language twice: choosing the language in use is not
    // skipped, it is asked like any other.
    EXPECT_EQ(questions,
              QStringList(
                  {QStringLiteral("Do you want to change the Language from English to Deutsch?"),
                   QStringLiteral("Do you want to change the Language from English to English?")}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(Lang(300), QStringLiteral("Software Options"));
    EXPECT_EQ(dialog.Language_In_Use(), QStringLiteral("English"));
}

TEST_F(SoftOptionsTest, AChosenLanguageWhoseFileWentAwayFallsBackToEnglishTexts) {
    addFile(QStringLiteral("Gone.lng"), "STR300 = Weg\r\n");
    dialog.show();
    // The file goes after the dialog has listed it, so the slot still offers a name that can no
    // longer be loaded.
    QFile::remove(languagePath(QStringLiteral("Gone.lng")));
    QTest::mouseClick(label(QStringLiteral("L_L1")), Qt::LeftButton);
    EXPECT_EQ(Lang(300), QStringLiteral("Software Options"));
    // The dialog keeps the name that was clicked even though the texts fell back, so the two can
    // differ.
    EXPECT_EQ(dialog.Language_In_Use(), QStringLiteral("Gone"));
    EXPECT_EQ(State().Name_Language, QStringLiteral("English"));
}

TEST_F(SoftOptionsTest, OkStoresTheChoices) {
    addGerman();
    State().En_Internet = true;
    State().En_Update = false;
    dialog.show();
    // The order matters, since click() does nothing on a disabled box. The update box has to be
    // ticked before the connection goes off.
    box(QStringLiteral("CB_Update"))->click();
    box(QStringLiteral("CB_En_Con"))->click(); // the update box is now disabled but ticked
    box(QStringLiteral("CB_Soft_Set_Jump_Table"))->click();
    box(QStringLiteral("CB_DoubleClick_Auto_Size"))->click();
    QTest::mouseClick(label(QStringLiteral("L_L1")), Qt::LeftButton);
    QTest::mouseClick(button(QStringLiteral("Btn_OK")), Qt::LeftButton);

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const ProgramState& s = State();
    EXPECT_EQ(s.Name_Language, QStringLiteral("Deutsch"));
    EXPECT_FALSE(s.En_Internet);
    // The tick is stored, not whether the box is enabled, so the wish to update survives while the
    // connection is off.
    EXPECT_TRUE(s.En_Update);
    EXPECT_TRUE(s.En_Jump_Field_Tables);
    EXPECT_TRUE(s.En_Double_Click_Auto_Size);
}

TEST_F(SoftOptionsTest, CancelDiscardsTheTicks) {
    dialog.show();
    box(QStringLiteral("CB_En_Con"))->click();
    box(QStringLiteral("CB_Soft_Set_Jump_Table"))->click();
    QTest::mouseClick(button(QStringLiteral("Btn_Cancel")), Qt::LeftButton);
    EXPECT_FALSE(State().En_Internet);
    EXPECT_FALSE(State().En_Jump_Field_Tables);
    // Showing again refills the boxes from State(), so ticks left over from the cancelled round
    // must not reappear.
    dialog.show();
    EXPECT_FALSE(box(QStringLiteral("CB_En_Con"))->isChecked());
}

TEST_F(SoftOptionsTest, CheckNowShowsTheOutcomeUntilTheDialogIsShownAgain) {
    QuillonTest::HttpStub stub;
    // The function refers to the local stub, while the dialog is a fixture member and outlives it.
    // No check may run after the test body ends.
    dialog.Set_Version_Check([&] { return Check_Version(stub.Site(), 5s); });
    QList<QUrl> opened;
    // The opener is set globally and writes to a local list, so it has to be cleared before the
    // list goes out of scope.
    Set_Web_Opener([&](const QUrl& url) { opened.append(url); });
    State().En_Internet = true;
    State().En_Update = true;
    dialog.show();
    QLabel* outcome = label(QStringLiteral("LL_Check_Update"));
    EXPECT_TRUE(outcome->isHidden());

    // The answers read as 2000 and 2002, and only the second is newer than the running version.
    stub.Answer(200, "VER. 2.000");
    button(QStringLiteral("Btn_Check_Update"))->click();
    EXPECT_FALSE(outcome->isHidden());
    EXPECT_EQ(outcome->text(), QStringLiteral("No Update Available"));

    stub.Answer(200, "VER. 2.002");
    button(QStringLiteral("Btn_Check_Update"))->click();
    EXPECT_EQ(outcome->textFormat(), Qt::RichText);
    EXPECT_TRUE(outcome->text().contains(
        QStringLiteral(">New Version Available. Click Here for more Details</a>")));
    // The link leads to the vendor's download page, not to the site the check asked. It is
    // compared in fully encoded form because that is how it appears in the label's markup.
    const QUrl download = Download_Page_Url(Vendor_Site());
    EXPECT_TRUE(outcome->text().contains(download.toString(QUrl::FullyEncoded)));
    // Emitting the signal does what a click on the link would do, without having to know where the
    // link is drawn.
    emit outcome->linkActivated(download.toString(QUrl::FullyEncoded));
    EXPECT_EQ(opened, QList<QUrl>({download}));
    Set_Web_Opener({});
    // Each press of the button sends one request, and following the link sends none to the stub.
    EXPECT_EQ(stub.Requests().size(), 2);

    dialog.hide();
    dialog.show();
    EXPECT_TRUE(outcome->isHidden());
}
