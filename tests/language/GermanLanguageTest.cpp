/*
 * Compares the German language file with the built-in texts and then loads it into the table the
 * windows read. The first test parses the file itself, line by line, and checks both directions:
 * each built-in row needs a German text, and no German row may lack a built-in one. The second
 * goes through the real loading calls and reads the results with Lang.
 */
#include "language/BuiltinTexts.h"
#include "language/LangFile.h"
#include "language/LangTable.h"

#include "support/QtPrinters.h"
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

using namespace Quillon;

namespace {

// A file that cannot be opened gives empty bytes, which the check for the byte-order mark then
// reports.
QByteArray readGermanFile() {
    QFile file(QStringLiteral(QUILLON_DEUTSCH_LNG));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<int, QString> germanEntries(const QByteArray& bytes) {
    QMap<int, QString> entries;
    for (const QString& line : Split_Lang_Lines(Decode_Lang_Bytes(bytes))) {
        // Lines without an entry are skipped; if a row occurs twice, the later line replaces the
        // earlier one.
        if (const auto entry = Parse_Lang_Line(line, kLangTableRows))
            entries.insert(entry->row, entry->text);
    }
    return entries;
}

bool startsOrEndsWithBlank(const QString& text, bool atStart) {
    // The test for an empty text comes first because front and back need at least one character.
    return !text.isEmpty() && (atStart ? text.front() : text.back()) == QLatin1Char(' ');
}

} // namespace

TEST(GermanLanguage, EveryRowAWindowShowsHasAGermanTextWithItsBlanks) {
    const QByteArray bytes = readGermanFile();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "UTF-8 with a byte-order mark";
    const QMap<int, QString> german = germanEntries(bytes);
    QMap<int, QString> english;
    for (const BuiltinText& entry : Builtin_Texts())
        english.insert(entry.row, entry.text);

    for (auto row = english.cbegin(); row != english.cend(); ++row) {
        // Missing rows end the test at once, since the checks after it need a text to look at.
        ASSERT_TRUE(german.contains(row.key())) << "row " << row.key() << " has no German text";
        const QString& text = german.value(row.key());
        EXPECT_FALSE(text.trimmed().isEmpty()) << "row " << row.key();
        // Texts joined to others ("Page " + n, " / ", the language question) keep their blanks.
        for (bool atStart : {true, false})
            EXPECT_TRUE(!startsOrEndsWithBlank(row.value(), atStart) ||
                        startsOrEndsWithBlank(text, atStart))
                << "row " << row.key() << ": \"" << text.toStdString() << '"';
    }
    for (auto row = german.cbegin(); row != german.cend(); ++row)
        EXPECT_TRUE(english.contains(row.key())) << "row " << row.key() << " is read by no window";
}

TEST(GermanLanguage, LoadsIntoTheTable) {
    Load_Default_Lang();
    Load_Lang_File(QStringLiteral(QUILLON_DEUTSCH_LNG));
    // Sentences are put together without adding blanks, so the pieces must bring their own around
    // the language names.
    EXPECT_EQ(Lang(316) + QStringLiteral("English") + Lang(317) + QStringLiteral("Deutsch") +
                  Lang(318),
              QStringLiteral("Möchten Sie die Sprache von English auf Deutsch umstellen?"));
    EXPECT_EQ(Lang(305) + QStringLiteral("1") + Lang(306) + QStringLiteral("2"),
              QStringLiteral("Seite 1 / 2"));
    EXPECT_EQ(Lang(14), QStringLiteral("Konfigurator schließen"));
    EXPECT_EQ(Lang(27), QStringLiteral(" "));
}
