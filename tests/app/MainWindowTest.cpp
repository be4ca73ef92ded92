/*
 * Drives the real main window and its dialogs in a temporary folder and checks the labels, files,
 * messages and timers that result. A test first writes the settings, parameter or language files
 * it needs, then builds the window on that folder, because the window takes its project, texts and
 * timer from them while it is constructed. Messages go to a recording handler in place of a box
 * that would block, and modal dialogs are worked by an action set before the click that opens
 * them. Program state is reached through free functions, so it is reset before each test.
 */
#include "app/TFQuilloneFirmWare.h"
#include "configurations/ParameterFile.h"
#include "language/BuiltinTexts.h"
#include "language/LangFile.h"
#include "language/LangTable.h"
#include "language/VersionCheck.h"
#include "shell/MessageSeam.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "shell/WebLinks.h"

#include "support/MalformedXml.h"
#include "support/QtPrinters.h"
#include "support/WidgetHelpers.h"
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace Quillon;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // State() is not a member of the window, so a project or language left by an earlier test
    // would still be there without the reset. The handler stores each message and gives the
    // current value of answer as the reply.
    void SetUp() override {
        Reset_State();
        Message::Set_Handler([this](Message::Kind kind, const QString& text) {
            messages.append({kind, text});
            return answer;
        });
    }
    // The handler holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { Message::Set_Handler({}); }

    // The folder in the name must already exist, since opening a file for writing does not create
    // it. A failed assertion here returns from this helper only; the test itself runs on and is
    // marked as failed.
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing or unreadable file gives an empty array, the same as an empty file, so the checks
    // on its content then fail without a crash.
    QByteArray readFile(const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The label must exist under this object name: the result of the search is used without a null
    // check.
    QString labelText(QWidget& window, const char* name) {
        return window.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }

    // A new folder for each test, since the framework builds a new fixture each time; it is
    // deleted with the fixture.
    QTemporaryDir dir;
    // In order of arrival. It grows through the whole test, so tests that count the messages of
    // one step clear it first.
    QList<QPair<Message::Kind, QString>> messages;
    bool answer = false; // to questions
};

} // namespace

TEST_F(MainWindowTest, StartsWithoutSettingsAndWritesThemOnClose) {
    {
        // The inner block destroys the window before the settings file is read back.
        TFQuilloneFirmWare window(dir.path());
        window.show();
        // The test made none of these three folders, so the window must have created them under
        // its base folder.
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("MASTER"))).exists());
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("PROJECTS"))).exists());
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("LANGUAGE"))).exists());
        EXPECT_EQ(window.windowTitle(), kSwTitle);
        EXPECT_FALSE(window.windowIcon().pixmap(32).isNull());
        EXPECT_FALSE(window.findChild<QDialog*>(QStringLiteral("FNew_Project"))
                         ->windowIcon()
                         .pixmap(32)
                         .isNull()); // dialogs take the icon from the main window
        EXPECT_EQ(labelText(window, "L_SW_Code"), QStringLiteral("DU52816"));
        EXPECT_EQ(labelText(window, "L_Name_Conf"), QStringLiteral("None Configuration Opened "));
        EXPECT_EQ(labelText(window, "L_Name_Conf_L2"),
                  QStringLiteral("Use Step1 to open or create new configuration"));
        EXPECT_EQ(labelText(window, "L_Step_2"), QStringLiteral("Step 2"));
        // The window has to be shown for this to mean anything: a child of a window that is not
        // shown is never visible.
        EXPECT_FALSE(
            window.findChild<QPushButton*>(QStringLiteral("Btn_CreateBinSer"))->isVisible());
        // With no settings file the countdown to the version check must not run.
        EXPECT_FALSE(window.Timer_Update()->isActive());
        EXPECT_EQ(window.size(), QSize(694, 352));
        window.close();
    }
    const QByteArray written = readFile(QStringLiteral("Quillon.xml"));
    // The start and the end of the file are compared with no gaps between the tags, which fixes
    // the order of the elements and the absence of white space there. An empty project name is
    // written as an empty element.
    EXPECT_TRUE(written.startsWith("<Conf_Settings><lastproj><projectname/>"));
    EXPECT_TRUE(written.contains("<ipaddress>192.168.0.88</ipaddress>"));
    EXPECT_TRUE(written.contains("<language>English</language>"));
    EXPECT_TRUE(written.endsWith("<Double_Click_Auto_Size>0</Double_Click_Auto_Size>"
                                 "</lastinternet></Conf_Settings>"));
}

TEST_F(MainWindowTest, ReopensTheLastConfigurationWhenItsFolderExists) {
    // Made before the window, which opens the last project only if its folder is there. mkpath
    // creates PROJECTS as well.
    QDir(dir.path()).mkpath(QStringLiteral("PROJECTS/Plant 1"));
    writeFile(QStringLiteral("Quillon.xml"),
              "<Conf_Settings><lastproj><projectname>Plant 1</projectname></lastproj>"
              "<lastinternet><enable_internet>1</enable_internet><enable_update>1</enable_update>"
              "</lastinternet></Conf_Settings>");
    TFQuilloneFirmWare window(dir.path());
    EXPECT_EQ(labelText(window, "L_Name_Conf"),
              QStringLiteral("Opened Configuration of the Converter : "));
    EXPECT_EQ(labelText(window, "L_Name_Conf_L2"), QStringLiteral("Plant 1"));
    EXPECT_EQ(State().Path_Project, dir.filePath(QStringLiteral("PROJECTS/Plant 1")));
    EXPECT_EQ(Parameter_File_Path(), dir.filePath(QStringLiteral("PROJECTS/Plant 1/ParGen.xml")));
    // Both switches are 1 in the settings, so the countdown runs as soon as the window is built,
    // without show(). Its interval is 60000 ms, one minute.
    EXPECT_TRUE(window.Timer_Update()->isActive());
    EXPECT_EQ(window.Timer_Update()->interval(), 60000);
}

TEST_F(MainWindowTest, MissingOrUnsafeConfigurationOpensNothingAndKeepsTheName) {
    // Seen from PROJECTS, the name ../outside leads to this folder. It exists, so the second case
    // can only be refused for leaving PROJECTS, while the first is refused because there is no
    // such folder.
    QDir(dir.path()).mkpath(QStringLiteral("outside"));
    for (const QString& name : {QStringLiteral("Deleted"), QStringLiteral("../outside")}) {
        writeFile(QStringLiteral("Quillon.xml"), "<Conf_Settings><lastproj><projectname>" +
                                                     name.toUtf8() +
                                                     "</projectname></lastproj></Conf_Settings>");
        {
            TFQuilloneFirmWare window(dir.path());
            EXPECT_FALSE(Is_Project_Open()) << name.toStdString();
            // With no project open the path is empty, not a path to a file in some default folder.
            EXPECT_EQ(Parameter_File_Path(), QString());
            EXPECT_EQ(labelText(window, "L_Name_Conf"),
                      QStringLiteral("None Configuration Opened "));
            window.close();
        }
        // A project that could not be opened stays the last project in the settings, even after
        // the window has closed.
        EXPECT_TRUE(readFile(QStringLiteral("Quillon.xml"))
                        .contains("<projectname>" + name.toUtf8() + "</projectname>"));
    }
}

TEST_F(MainWindowTest, StepsTwoToFourAreRefusedWithoutAConfiguration) {
    TFQuilloneFirmWare window(dir.path());
    window.show();
    for (const char* name : {"Btn_Prm_Gen", "Btn_CreateBin", "Btn_Read_Device"}) {
        // Cleared for each button, so that the count of one below belongs to this click alone.
        messages.clear();
        QTest::mouseClick(window.findChild<QPushButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1) << name;
        EXPECT_EQ(messages[0].first, Message::Kind::Error);
        EXPECT_EQ(messages[0].second, QStringLiteral("Error! Project not Valid"));
    }
}

TEST_F(MainWindowTest, TakesItsTextsFromTheLanguageFile) {
    QDir(dir.path()).mkpath(QStringLiteral("LANGUAGE"));
    // The file has rows 1 and 9 only. The bytes 0xB6 around row 9 mark where its text begins and
    // ends: they are not shown, and the blank before the second one is kept, as the last check of
    // this test expects.
    writeFile(QStringLiteral("LANGUAGE/Deutsch.lng"),
              "STR1 = Schritt 1\r\nSTR9 = \xb6Keine \xb6\r\n");
    writeFile(QStringLiteral("Quillon.xml"),
              "<Conf_Settings><lastlang><language>Deutsch</language></lastlang></Conf_Settings>");
    TFQuilloneFirmWare window(dir.path());
    EXPECT_EQ(labelText(window, "L_Step_1"), QStringLiteral("Schritt 1"));
    // Row 2 is not in the file, so the built-in English text stays.
    EXPECT_EQ(labelText(window, "L_Step_2"), QStringLiteral("Step 2"));
    EXPECT_EQ(labelText(window, "L_Name_Conf"), QStringLiteral("Keine "));
}

TEST_F(MainWindowTest, SettingsWriteFailureIsShownAndDoesNotBlockClosing) {
    TFQuilloneFirmWare window(dir.path());
    window.show();
    // A folder of that name makes opening the file for writing fail on any platform, without
    // changing access rights. It is made after the window is built, so only the write on closing
    // meets it.
    QDir(dir.path()).mkdir(QStringLiteral("Quillon.xml")); // a folder in the file's place
    window.close();
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].first, Message::Kind::Error);
    EXPECT_TRUE(messages[0].second.contains(QStringLiteral("Quillon.xml")));
}

namespace {

// Gives null when no push button has this object name.
QPushButton* button(QWidget& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

// The action must be set before the click: the click runs the dialog's own event loop and returns
// only when the dialog has closed. For the same reason the action has to close the dialog, or the
// test hangs.
void clickAndHandleModal(QWidget& window, const char* name, std::function<void(QWidget*)> action) {
    QuillonTest::When_Modal_Shown(std::move(action));
    QTest::mouseClick(button(window, name), Qt::LeftButton);
}

} // namespace

TEST_F(MainWindowTest, NewThenOpenChangeTheConfigurationAndCancelChangesNothing) {
    TFQuilloneFirmWare window(dir.path());
    window.show();
    clickAndHandleModal(window, "Btn_New", [](QWidget* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("E_New_Proj")),
                         QStringLiteral("Plant 1"));
        // Return in the edit field confirms the dialog, so no button is needed.
        QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("E_New_Proj")),
                        Qt::Key_Return);
    });
    EXPECT_EQ(labelText(window, "L_Name_Conf_L2"), QStringLiteral("Plant 1"));
    EXPECT_EQ(Parameter_File_Path(), dir.filePath(QStringLiteral("PROJECTS/Plant 1/ParGen.xml")));

    // Created after Plant 1 but listed before it, so row 0 is Alpha in both dialogs below.
    QDir(dir.path()).mkpath(QStringLiteral("PROJECTS/Alpha"));
    clickAndHandleModal(window, "Btn_Open", [](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Plant 1"));
        // The selection is moved off the open project first; otherwise Cancel and OK would lead to
        // the same result.
        list->setCurrentRow(0);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Btn_Cancel")),
                          Qt::LeftButton);
    });
    EXPECT_EQ(State().Name_Project, QStringLiteral("Plant 1"));

    clickAndHandleModal(window, "Btn_Open", [](QWidget* dialog) {
        dialog->findChild<QListWidget*>(QStringLiteral("ListBox1"))->setCurrentRow(0);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Btn_OK")),
                          Qt::LeftButton);
    });
    EXPECT_EQ(State().Name_Project, QStringLiteral("Alpha"));
    EXPECT_EQ(labelText(window, "L_Name_Conf_L2"), QStringLiteral("Alpha"));
}

TEST_F(MainWindowTest, SerialButtonFollowsTheHardwareTypeAfterSetCommunication) {
    QDir(dir.path()).mkpath(QStringLiteral("PROJECTS/P"));
    writeFile(QStringLiteral("Quillon.xml"),
              "<Conf_Settings><lastproj><projectname>P</projectname></lastproj></Conf_Settings>");
    TFQuilloneFirmWare window(dir.path());
    window.show();
    QPushButton* serial = button(window, "Btn_CreateBinSer");
    EXPECT_FALSE(serial->isVisible()); // no parameter file: type 1
    // Text that is not a number counts as 0: "abc" shows the button just as "0" does. The hidden
    // case stands between the two visible ones, so each step has to change the button.
    const struct {
        const char* selectDevice;
        bool visible;
    } cases[] = {{"0", true}, {"1", false}, {"abc", true}};
    for (const auto& c : cases) {
        writeFile(QStringLiteral("PROJECTS/P/ParGen.xml"), QByteArray("<Par_Gen><Select_Device>") +
                                                               c.selectDevice +
                                                               "</Select_Device></Par_Gen>");
        // The file is changed behind the window's back; the button follows once the communication
        // dialog has closed, even though nothing was edited in it.
        clickAndHandleModal(window, "Btn_Prm_Gen", [](QWidget* dialog) { dialog->close(); });
        EXPECT_EQ(serial->isVisible(), c.visible) << c.selectDevice;
    }
}

TEST_F(MainWindowTest, UpdateClickRewritesBothBankFilesBeforeTheDialog) {
    QDir(dir.path()).mkpath(QStringLiteral("PROJECTS/P/bin"));
    writeFile(QStringLiteral("Quillon.xml"),
              "<Conf_Settings><lastproj><projectname>P</projectname></lastproj></Conf_Settings>");
    // Old content, so that the check below proves the file was written again and not just left in
    // place.
    writeFile(QStringLiteral("PROJECTS/P/bin/bank.bin"), "old");
    TFQuilloneFirmWare window(dir.path());
    window.show();
    bool dialogShown = false;
    clickAndHandleModal(window, "Btn_CreateBin", [&](QWidget* dialog) {
        dialogShown = true;
        dialog->close();
    });
    EXPECT_TRUE(dialogShown);
    // The length is given because the array holds zero bytes: without it the text would end after
    // the first byte. There is no parameter file yet, so these are the files made from default
    // values.
    EXPECT_EQ(readFile(QStringLiteral("PROJECTS/P/bin/bank.bin")), QByteArray("\x04\0\0\0", 4));
    EXPECT_EQ(readFile(QStringLiteral("PROJECTS/P/bin/bank_k.bin")).size(), 2048);

    // The root element is never closed, so the file cannot be parsed.
    writeFile(QStringLiteral("PROJECTS/P/ParGen.xml"), "<Par_Gen>");
    QTest::mouseClick(button(window, "Btn_CreateBin"), Qt::LeftButton); // no dialog opens
    // The list was not cleared in this test, so a count of one also shows that the first,
    // successful click gave no message.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].second.contains(QStringLiteral("ParGen.xml")));
    // The refused click leaves the bank file of the earlier click as it was.
    EXPECT_EQ(readFile(QStringLiteral("PROJECTS/P/bin/bank.bin")), QByteArray("\x04\0\0\0", 4));
}

TEST_F(MainWindowTest, MalformedParameterFileWritesNoBankFileAndOpensNoDialog) {
    QDir(dir.path()).mkpath(QStringLiteral("PROJECTS/P/bin"));
    writeFile(QStringLiteral("Quillon.xml"),
              "<Conf_Settings><lastproj><projectname>P</projectname></lastproj></Conf_Settings>");
    TFQuilloneFirmWare window(dir.path());
    window.show();
    // Closes any modal dialog that opens, so that a failure shows instead of hanging.
    bool dialogShown = false;
    QTimer guard;
    // The timer also fires inside the event loop of a modal dialog, which is what lets it close
    // one while the click is still waiting.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    guard.start(20);
    const QDir bin(dir.filePath(QStringLiteral("PROJECTS/P/bin")));
    for (const QuillonTest::MalformedXml& c : QuillonTest::Malformed_Xml(
             "Par_Gen", "<Select_Device>1</Select_Device><Eth_IP1>10</Eth_IP1>")) {
        messages.clear();
        writeFile(QStringLiteral("PROJECTS/P/ParGen.xml"), c.bytes);
        for (const char* name : {"Btn_CreateBin", "Btn_CreateBinSer"}) {
            // Btn_CreateBinSer may be hidden for the current hardware type, so both buttons are
            // shown by hand before each click.
            button(window, name)->setVisible(true);
            QTest::mouseClick(button(window, name), Qt::LeftButton);
        }
        // Longer than the 20 ms of the guard, so a dialog that opens without blocking the click is
        // noticed too.
        QTest::qWait(30);
        EXPECT_FALSE(dialogShown) << c.kind;
        // The test made the folder empty, so any file in it would come from a click.
        EXPECT_TRUE(bin.entryList(QDir::Files).isEmpty()) << c.kind;
        // One message for each of the two clicks.
        ASSERT_EQ(messages.size(), 2) << c.kind;
        EXPECT_TRUE(messages[0].second.contains(QStringLiteral("ParGen.xml"))) << c.kind;
    }
}

// A parameter file that cannot be read at start is reported once the window is on the screen,
// over it, not before it exists.
TEST_F(MainWindowTest, StartUpErrorIsShownOverTheShownWindow) {
    QDir(dir.path()).mkpath(QStringLiteral("PROJECTS/P"));
    writeFile(QStringLiteral("Quillon.xml"),
              "<Conf_Settings><lastproj><projectname>P</projectname></lastproj></Conf_Settings>");
    writeFile(QStringLiteral("PROJECTS/P/ParGen.xml"), "<Par_Gen><Select_Device>0</Par_Gen>");
    TFQuilloneFirmWare window(dir.path());
    QList<bool> windowOnScreen;
    // Takes the place of the fixture's handler to note as well whether the window was on the
    // screen at the moment of the message. Both lists grow together, so entry 0 of one belongs to
    // entry 0 of the other. windowHandle() is null until the native window exists, hence the check
    // before its use.
    Message::Set_Handler([&](Message::Kind kind, const QString& text) {
        messages.append({kind, text});
        windowOnScreen.append(window.windowHandle() && window.windowHandle()->isVisible());
        return false;
    });
    window.show();
    // Lets the event loop run, since the message may come only after show() has returned.
    QTest::qWait(50);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].first, Message::Kind::Error);
    EXPECT_TRUE(messages[0].second.contains(QStringLiteral("ParGen.xml")));
    EXPECT_TRUE(windowOnScreen[0]);
    EXPECT_TRUE(window.isVisible());
}

// The rows of a language file, by number.
QMap<int, QString> languageRows(const QString& path) {
    QFile file(path);
    QMap<int, QString> rows;
    // An unreadable file gives no rows.
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    for (const QString& line : Split_Lang_Lines(Decode_Lang_Bytes(file.readAll()))) {
        // Lines that hold no entry are skipped. When a row number occurs twice, the later line
        // wins.
        if (const auto entry = Parse_Lang_Line(line, kLangTableRows))
            rows.insert(entry->row, entry->text);
    }
    return rows;
}

// Every text a widget shows: caption, title, hint, list items.
QStringList shownTexts(QWidget* widget) {
    // Title and hint are often empty, so the caller has to pass over empty texts.
    QStringList texts{widget->windowTitle(), widget->toolTip()};
    if (auto* label = qobject_cast<QLabel*>(widget))
        texts.append(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        texts.append(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        texts.append(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // All entries, not just the current one, since the others appear when the list is opened.
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
    }
    return texts;
}

// Switched to German in Software Options, every window at once shows no English text whose row
// the German file has.
TEST_F(MainWindowTest, SwitchingToGermanLeavesNoEnglishTextThatGermanHas) {
    QDir(dir.path()).mkpath(QStringLiteral("LANGUAGE"));
    QDir(dir.path()).mkpath(QStringLiteral("PROJECTS/P"));
    // The folder is made beforehand because copy does not create it. The macro must be a string
    // literal, as it is used inside QStringLiteral.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_DEUTSCH_LNG),
                            dir.filePath(QStringLiteral("LANGUAGE/Deutsch.lng"))));
    writeFile(QStringLiteral("Quillon.xml"),
              "<Conf_Settings><lastproj><projectname>P</projectname></lastproj></Conf_Settings>");
    TFQuilloneFirmWare window(dir.path());
    window.show();
    // Yes to the question that choosing another language brings up.
    answer = true;
    clickAndHandleModal(window, "Btn_Opz", [](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QLabel*>(QStringLiteral("L_L1")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Btn_OK")),
                          Qt::LeftButton);
    });
    ASSERT_EQ(State().Name_Language, QStringLiteral("Deutsch"));

    const QMap<int, QString> german = languageRows(QStringLiteral(QUILLON_DEUTSCH_LNG));
    QMap<QString, int> englishOnly; // English texts that German words differently, by text
    // Rows with place holders (%1, %2) match what they become once filled in.
    QList<QPair<QRegularExpression, int>> englishPatterns;
    static const QRegularExpression placeHolder(QStringLiteral("%[1-9]"));
    for (const BuiltinText& entry : Builtin_Texts()) {
        // Only rows that German has and words differently can prove a text was left over. A row
        // missing from the file rightly stays English, and a word equal in both languages says
        // nothing.
        if (!german.contains(entry.row) || german.value(entry.row) == entry.text)
            continue;
        englishOnly.insert(entry.text.trimmed(), entry.row);
        const QString text = entry.text.trimmed();
        if (!text.contains(placeHolder))
            continue;
        QStringList pieces;
        for (const QString& piece : text.split(placeHolder))
            pieces.append(QRegularExpression::escape(piece));
        englishPatterns.append({QRegularExpression(QRegularExpression::anchoredPattern(
                                    pieces.join(QStringLiteral(".+")))),
                                entry.row});
    }
    QList<QWidget*> windows{&window};
    for (QDialog* dialog : window.findChildren<QDialog*>())
        windows.append(dialog);
    int walked = 0;
    for (QWidget* top : windows) {
        QList<QWidget*> widgets{top};
        widgets += top->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            // isHidden() and not isVisible(): the widgets of a dialog that was never opened are
            // not visible, yet not hidden either, and they must be checked. The top widget is let
            // through because an unopened dialog is itself hidden.
            if (widget != top && widget->isHidden())
                continue;
            ++walked;
            for (const QString& text : shownTexts(widget)) {
                const auto english = englishOnly.constFind(text.trimmed());
                EXPECT_TRUE(text.trimmed().isEmpty() || english == englishOnly.cend())
                    << top->objectName().toStdString() << "/" << widget->objectName().toStdString()
                    << " still shows row " << (english == englishOnly.cend() ? -1 : *english)
                    << ": " << text.toStdString();
                for (const auto& [pattern, row] : englishPatterns) {
                    EXPECT_FALSE(pattern.match(text.trimmed()).hasMatch())
                        << top->objectName().toStdString() << "/"
                        << widget->objectName().toStdString() << " still shows row " << row << ": "
                        << text.toStdString();
                }
            }
        }
    }
    // Guards against a walk that finds hardly any widgets and so passes without checking anything.
    EXPECT_GT(walked, 50);
    EXPECT_EQ(labelText(window, "L_Name_Conf"), german.value(11));
}

TEST_F(MainWindowTest, VersionCheckStepShowsTheLinkAndRearmsForTwoHours) {
    TFQuilloneFirmWare window(dir.path());
    window.show();
    QLabel* link = window.findChild<QLabel*>(QStringLiteral("LL_Update"));
    // Puts a fixed result in place of the real check, so the step runs without a network.
    window.Set_Version_Check([] { return true; });
    // Called directly, so the test need not wait for the countdown.
    window.Timer_UpdateTimer();
    EXPECT_TRUE(link->isVisible());
    EXPECT_TRUE(link->text().contains(Lang(19)));
    EXPECT_TRUE(link->text().contains(QStringLiteral("/Home/download/download.asp#HD52816")));
    EXPECT_TRUE(window.Timer_Update()->isActive());
    // Two hours in milliseconds: 2 * 60 * 60 * 1000.
    EXPECT_EQ(window.Timer_Update()->interval(), 7200000);
    window.Set_Version_Check([] { return false; });
    window.Timer_UpdateTimer();
    EXPECT_FALSE(link->isVisible());
}

TEST_F(MainWindowTest, OkInOptionsKeepsARunningCountdown) {
    writeFile(QStringLiteral("Quillon.xml"),
              "<Conf_Settings><lastinternet><enable_internet>1</enable_internet>"
              "<enable_update>1</enable_update></lastinternet></Conf_Settings>");
    TFQuilloneFirmWare window(dir.path());
    window.show();
    QTimer* timer = window.Timer_Update();
    ASSERT_TRUE(timer->isActive());
    // Started again as a precise timer, so that its remaining time is exact to the millisecond.
    timer->stop();
    timer->setTimerType(Qt::PreciseTimer);
    // Without an argument, start() keeps the interval already set, 60000 ms.
    timer->start();
    // Uses up part of the countdown so that a restart can be told apart: with about 59950 ms left
    // before the dialog, a timer started again by OK would show nearly 60000.
    QTest::qWait(50);
    const int before = timer->remainingTime();
    ASSERT_LT(before, 60000);
    clickAndHandleModal(window, "Btn_Opz", [](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Btn_OK")),
                          Qt::LeftButton);
    });
    EXPECT_TRUE(readFile(QStringLiteral("Quillon.xml")).contains("<enable_update>1"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_LE(timer->remainingTime(), before) << "the countdown started again";
    EXPECT_EQ(timer->interval(), 60000);
}

TEST_F(MainWindowTest, MakersAddressOpensTheHomePage) {
    QList<QUrl> opened;
    Set_Web_Opener([&](const QUrl& url) { opened.append(url); });
    TFQuilloneFirmWare window(dir.path());
    window.show();
    QLabel* label = window.findChild<QLabel*>(QStringLiteral("L_Varnholt"));
    // Clicks near the left edge, at half height, and not in the middle of the label, which is
    // where a click without a position would land.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, label->height() / 2));
    // Removed before the first ASSERT, which can leave the test early: the opener refers to a
    // local list and must not outlive it.
    Set_Web_Opener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/HOME/default.asp"));
    EXPECT_EQ(opened[0].query(), QStringLiteral("frompg=DU52816"));
    EXPECT_EQ(opened[0], Home_Page_Url(Vendor_Site()));
}

TEST_F(MainWindowTest, ChosenLanguageReachesEveryWindowButOnlyOkKeepsIt) {
    QDir(dir.path()).mkpath(QStringLiteral("LANGUAGE"));
    writeFile(QStringLiteral("LANGUAGE/Deutsch.lng"),
              "STR1 = Schritt 1\r\nSTR100 = Neue Konfiguration\r\nSTR400 = Kommunikation\r\n"
              "STR300 = Optionen\r\n");
    TFQuilloneFirmWare window(dir.path());
    window.show();
    messages.clear();
    answer = true;
    const auto dialogTitle = [&](const char* name) {
        return window.findChild<QDialog*>(QString::fromLatin1(name))->windowTitle();
    };
    clickAndHandleModal(window, "Btn_Opz", [](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QLabel*>(QStringLiteral("L_L1")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Btn_Cancel")),
                          Qt::LeftButton);
    });
    // The list was cleared after the window was shown, so this is the only message of the whole
    // dialog.
    ASSERT_EQ(messages.size(), 1); // the language question
    EXPECT_EQ(messages[0].first, Message::Kind::Question);
    // Cancel does not take back the texts already shown: all windows stay German, while the stored
    // language stays English and no settings file is written.
    EXPECT_EQ(labelText(window, "L_Step_1"), QStringLiteral("Schritt 1"));
    EXPECT_EQ(dialogTitle("FNew_Project"), QStringLiteral("Neue Konfiguration"));
    EXPECT_EQ(dialogTitle("FParGen"), QStringLiteral("Kommunikation"));
    EXPECT_EQ(dialogTitle("FSoftOptions"), QStringLiteral("Optionen"));
    EXPECT_EQ(State().Name_Language, QStringLiteral("English"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Quillon.xml"))));

    clickAndHandleModal(window, "Btn_Opz", [](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QLabel*>(QStringLiteral("L_L1")), Qt::LeftButton);
        dialog->findChild<QCheckBox*>(QStringLiteral("CB_En_Con"))->setChecked(true);
        // Both boxes are needed for the countdown checked below: one allows the connection, the
        // other the version check.
        dialog->findChild<QCheckBox*>(QStringLiteral("CB_Update"))->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Btn_OK")),
                          Qt::LeftButton);
    });
    const QByteArray saved = readFile(QStringLiteral("Quillon.xml"));
    EXPECT_TRUE(saved.contains("<language>Deutsch</language>"));
    EXPECT_TRUE(saved.contains("<enable_internet>1</enable_internet><enable_update>1"));
    EXPECT_TRUE(window.Timer_Update()->isActive());

    clickAndHandleModal(window, "Btn_Opz", [](QWidget* dialog) {
        // CB_Update is left as it was; switching off the connection alone is enough to stop the
        // countdown.
        dialog->findChild<QCheckBox*>(QStringLiteral("CB_En_Con"))->setChecked(false);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Btn_OK")),
                          Qt::LeftButton);
    });
    EXPECT_FALSE(window.Timer_Update()->isActive());
    EXPECT_TRUE(readFile(QStringLiteral("Quillon.xml")).contains("<enable_internet>0"));
}
