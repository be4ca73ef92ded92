/*
 * Checks the three steps that turn a language file into entries: decoding the bytes, splitting the
 * text into lines and parsing a line into a row and its text. Each step is tested alone with
 * literal input.
 */
#include "language/LangFile.h"

#include "support/QtPrinters.h"
#include <gtest/gtest.h>

using namespace Quillon;

// Blanks around a text are dropped unless ¶ marks enclose it, the text ends at the closing mark,
// and "/#/" starts a note. An empty right side is ignored, whereas a single mark sets an empty
// text.
TEST(LangFile, EntryLines) {
    const struct {
        const char* line;
        int row; // -1: the line is ignored
        const char* text;
    } cases[] = {
        {"STR16 = Open Configuration /#/ Btn_Open caption", 16, "Open Configuration"},
        {"STR9 = \u00b6None Configuration Opened \u00b6", 9, "None Configuration Opened "},
        {"STR599 = x", 599, "x"},
        {"STR600 = x", -1, ""},
        {"STR-1 = x", -1, ""},
        {"str5 = x", -1, ""},
        {"   STR5 = x  ", 5, "x"},
        {"\tSTR5 = x", 5, "x"},
        {"STR 5 = x", 5, "x"},
        {"STR5 =", -1, ""},
        {"STR5 = /#/ note", -1, ""},
        {"STR5 = \u00b6", 5, ""},
        {"STR5 = ab\u00b6cd", 5, "ab"},
        {"STR5 = \u00b6 ab \u00b6 /#/ note", 5, " ab "},
        {"STR5 = a = b", 5, "a = b"},
        {"STR12= x", 12, "x"},
        {"STRx = y", -1, ""},
        {"STR = y", -1, ""},
        {"STR5 x", -1, ""},
        {"; comment", -1, ""},
        {"", -1, ""},
    };
    for (const auto& c : cases) {
        // 600 is the number of rows, not the last one: STR599 is taken and STR600 ignored.
        const auto entry = Parse_Lang_Line(QString::fromUtf8(c.line), 600);
        if (c.row < 0) {
            EXPECT_FALSE(entry.has_value()) << c.line;
            continue;
        }
        ASSERT_TRUE(entry.has_value()) << c.line;
        EXPECT_EQ(entry->row, c.row) << c.line;
        EXPECT_EQ(entry->text, QString::fromUtf8(c.text)) << c.line;
    }
}

TEST(LangFile, EncodingsGiveTheSameTexts) {
    const QString expected = QStringLiteral("STR5 = \u00b6\u20ac \u00e9\u201c\u00b6");
    const QByteArray utf8 = "\xEF\xBB\xBF" + expected.toUtf8();
    QByteArray utf16le("\xFF\xFE", 2);
    QByteArray utf16be("\xFE\xFF", 2);
    // UTF-16 is built by hand in both byte orders; the euro sign U+20AC becomes ac 20 in one and
    // 20 ac in the other.
    for (const QChar c : expected) {
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        const char hi = static_cast<char>(c.unicode() >> 8);
        utf16le.append(lo).append(hi);
        utf16be.append(hi).append(lo);
    }
    // Without a byte-order mark and not valid as UTF-8, these bytes must be read as Windows-1252,
    // where 0x80 is the euro sign.
    const QByteArray cp1252("STR5 = \xb6\x80 \xe9\x93\xb6");
    for (const QByteArray& bytes : {utf8, utf16le, utf16be, cp1252})
        EXPECT_EQ(Decode_Lang_Bytes(bytes), expected) << bytes.toHex().constData();
}

TEST(LangFile, Cp1252IsNotLatin1InTheC1Range) {
    EXPECT_EQ(Decode_Lang_Bytes(QByteArray("\x80\x8a\x9f\xa0\xff")),
              QStringLiteral("\u20ac\u0160\u0178\u00a0\u00ff"));
}

TEST(LangFile, LinesEndWithCrLfOrBoth) {
    // CR LF counts as one line end, so no empty line appears between c and d; the two in a row
    // after d leave exactly one.
    EXPECT_EQ(Split_Lang_Lines(QStringLiteral("a\rb\nc\r\nd\r\n\r\ne")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d"), QString(), QStringLiteral("e")}));
}
