/*
 * Checks two helpers for names in folders: one judges whether a text can serve as a single folder
 * name, the other looks up an entry while ignoring case.
 */
#include "shell/FolderNames.h"

#include "support/QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Quillon;

// Characters that Linux would accept, such as a colon or backslash, are refused too, as are names
// ending in a space or dot.
TEST(FolderNames, PlainNames) {
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"Plant 1", true},    {"Anlage_ä", true},   {".hidden", true},    {"", false},
        {".", false},         {"..", false},        {"a/b", false},       {"a\\b", false},
        {"/abs", false},      {"a:b", false},       {"a*", false},        {"a?", false},
        {"a\"b", false},      {"a<b", false},       {"a>b", false},       {"a|b", false},
        {"tab\there", false}, {"trailing ", false}, {"trailing.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Is_Plain_Folder_Name(QString::fromUtf8(c.name)), c.plain) << c.name;
}

TEST(FolderNames, FindsNamesWithoutRegardToCase) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("ParGen.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(Find_In_Folder(dir.path(), QStringLiteral("pargen.xml")),
              dir.filePath(QStringLiteral("ParGen.xml")));
    // Without a match, the requested name comes back joined to the folder.
    EXPECT_EQ(Find_In_Folder(dir.path(), QStringLiteral("bank_K.bin")),
              dir.filePath(QStringLiteral("bank_K.bin")));
}
