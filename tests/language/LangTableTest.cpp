/*
 * Checks the global table of interface texts, from its built-in defaults to the language files
 * loaded over it. Each test writes its own files into a temporary program folder, sets
 * State().Name_Language where the selection matters, runs a loader and reads the result through
 * Lang or Lang_Table. Selection, folder and table are global, so SetUp has to reset the state and
 * the folder before a test uses them.
 */
#include "language/LangTable.h"
#include "language/LangFile.h"
#include "shell/ProgramState.h"

#include "support/QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Quillon;

namespace {

class LangTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset_State();
        Set_Program_Folder(dir.path());
        // QFile creates a missing file but not a missing folder, so writeLanguage would fail
        // without this.
        QDir(dir.path()).mkdir(QStringLiteral("LANGUAGE"));
    }
    // Opening for writing truncates, so a second call with the same name replaces the file. The
    // bytes are on disk on return, because QFile closes when it goes out of scope.
    void writeLanguage(const QString& name, const QByteArray& bytes) {
        QFile file(Lang_File_Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(LangTableTest, DefaultsFillEveryRow) {
    Load_Default_Lang();
    ASSERT_EQ(Lang_Table.size(), kLangTableRows);
    EXPECT_EQ(Lang_Table_Size, kLangTableRows);
    EXPECT_EQ(Lang(0), QStringLiteral("Begin"));
    EXPECT_EQ(
        Lang(26),
        QStringLiteral(
            "Update the actual Firmware and/or Configuration in the device using the Serial port"));
    EXPECT_EQ(Lang(107), QStringLiteral("Error! Name Project is not valid"));
    EXPECT_EQ(Lang(207), QStringLiteral("Cancel open of Configuration"));
    EXPECT_EQ(Lang(306), QStringLiteral(" / "));
    EXPECT_EQ(Lang(456), QStringLiteral("Select the Harware Type"));
    EXPECT_EQ(Lang(537), QStringLiteral("Error!!! Check the Ip Address"));
    // Blank rows hold one space, not an empty string.
    for (int row : {27, 99, 111, 208, 322, 457, 538, 599, 609})
        EXPECT_EQ(Lang(row), QStringLiteral(" ")) << row;
}

TEST_F(LangTableTest, SelectedFileReplacesOnlyItsRows) {
    // The repeated STR1 shows that the last entry for a row wins. Row 2 has to come from the
    // built-in texts, not from English, although that file exists and sets it.
    writeLanguage(QStringLiteral("Deutsch"),
                  "; header\r\nSTR1 = Schritt 1\r\nSTR1 = Schritt Eins\r\n");
    writeLanguage(QStringLiteral("English"), "STR2 = not used\r\n");
    State().Name_Language = QStringLiteral("Deutsch");
    Load_Language();
    EXPECT_EQ(State().Name_Language, QStringLiteral("Deutsch"));
    EXPECT_EQ(Lang(1), QStringLiteral("Schritt Eins"));
    EXPECT_EQ(Lang(2), QStringLiteral("Step 2"));
}

TEST_F(LangTableTest, MissingLanguageFallsBackToEnglish) {
    writeLanguage(QStringLiteral("English"), "STR2 = Second step\r\n");
    // The third name would lead back to the existing English file if it were used as a path, so
    // only the name stored afterwards shows that it was refused.
    for (const QString& name :
         {QStringLiteral("Deutsch"), QString(), QStringLiteral("../LANGUAGE/English")}) {
        State().Name_Language = name;
        Load_Language();
        EXPECT_EQ(State().Name_Language, QStringLiteral("English"));
        EXPECT_EQ(Lang(2), QStringLiteral("Second step"));
    }
    // Without either file, the "Second step" left by the previous load must give way to the
    // built-in text.
    QFile::remove(Lang_File_Path(QStringLiteral("English")));
    State().Name_Language = QStringLiteral("Deutsch");
    Load_Language();
    EXPECT_EQ(Lang(2), QStringLiteral("Step 2"));
}

TEST_F(LangTableTest, BadFilesNeverBreakTheTable) {
    QByteArray binary;
    // The factor 7919 is odd, so each run of 256 bytes holds every byte value once, zero bytes and
    // line ends included.
    for (int i = 0; i < 70000; ++i)
        binary.append(static_cast<char>((i * 7919) & 0xFF));
    QByteArray enormous(kMaxLangFileBytes + 1, 'x');
    // The valid first line must have no effect: a file over the limit is refused whole, not read
    // up to the limit.
    enormous.prepend("STR1 = big\n");
    QDir(dir.path()).mkpath(QStringLiteral("LANGUAGE/Folder.lng"));
    for (const QByteArray& bytes : {binary, enormous, QByteArray("\xFF\xFE\x41")}) {
        writeLanguage(QStringLiteral("Bad"), bytes);
        State().Name_Language = QStringLiteral("Bad");
        Load_Language();
        EXPECT_EQ(Lang_Table.size(), kLangTableRows);
        EXPECT_EQ(Lang(1), QStringLiteral("Step 1"));
    }
    State().Name_Language = QStringLiteral("Folder");
    Load_Language();
    EXPECT_EQ(State().Name_Language, QStringLiteral("English"));
}

TEST_F(LangTableTest, TheStagedEnglishFileRestatesEveryBuiltInRow) {
    writeLanguage(QStringLiteral("English"),
                  Builtin_Language_File_Text().toUtf8().prepend("\xEF\xBB\xBF"));
    Load_Default_Lang();
    const QStringList builtIn = Lang_Table;
    // Overwriting every row exposes one that the file leaves out, as it would still read
    // "changed". Load_Lang_File is called directly so that the defaults are not filled in again.
    for (QString& text : Lang_Table)
        text = QStringLiteral("changed");
    Load_Lang_File(Lang_File_Path(QStringLiteral("English")));
    for (int row = 0; row < kLangTableRows; ++row) {
        if (builtIn[row] != QStringLiteral(" ")) {
            EXPECT_EQ(Lang_Table[row], builtIn[row]) << row;
        }
    }
}
