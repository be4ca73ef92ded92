/*
 * Turns the raw bytes of a language file into table entries in three steps: decode the bytes to
 * text, split the text into lines, and parse each line into a row and its text. The functions
 * share no state, so the caller chains them. A line that does not parse yields nothing and leaves
 * the others unaffected.
 */
#include "language/LangFile.h"

#include "shell/TextHelpers.h"

#include <QStringDecoder>
#include <array>

namespace Quillon {

namespace {

// Windows-1252 differs from Latin-1 only between 0x80 and 0x9F; its five unassigned codes map
// to the C1 controls of the same value, as the platform's own conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeCp1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the range test. Byte
        // 0x80 takes entry 0, the euro sign; 0xE4 lies outside the table and keeps its value.
        const auto b = static_cast<unsigned char>(c);
        text.append(b >= 0x80 && b <= 0x9F ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return text;
}

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray& bytes) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

const QChar kPilcrow(0x00B6);

} // namespace

QString Decode_Lang_Bytes(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeWith(QStringConverter::Utf8, bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return decodeWith(QStringConverter::Utf16LE, bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decodeWith(QStringConverter::Utf16BE, bytes.mid(2));
    return decodeCp1252(bytes);
}

QStringList Split_Lang_Lines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF is one ending, so "a\r\n\r\nb" gives "a", "" and "b".
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Keeps a last line without an ending; text that does end in one gets no extra empty line.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

std::optional<LangEntry> Parse_Lang_Line(const QString& line, int rowCount) {
    const QString trimmed = Trim_Blanks(line);
    if (!trimmed.startsWith(QStringLiteral("STR")))
        return std::nullopt;
    // The first "=" separates row and text, so the text itself may contain further ones.
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;

    // The row number stands between "STR" and the "=", with or without a blank before the sign.
    const int row = Parse_Integer(Trim_Blanks(trimmed.mid(3, equals - 3))).value_or(-1);
    if (row < 0 || row >= rowCount)
        return std::nullopt;

    // Trimming and cutting the comment come before the bounds are removed, so blanks inside them
    // survive: "STR7 = ¶ Yes ¶ /#/ note" gives row 7 and " Yes ".
    QString text = Trim_Blanks(trimmed.mid(equals + 1));
    const qsizetype comment = text.indexOf(QStringLiteral("/#/"));
    if (comment >= 0)
        text = Trim_Blanks(text.left(comment));
    // Tested while the bounds are still there: "¶¶" passes and becomes an entry with empty text.
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(kPilcrow))
        text.remove(0, 1);
    const qsizetype closing = text.indexOf(kPilcrow);
    if (closing >= 0)
        text.truncate(closing);
    return LangEntry{row, text};
}

} // namespace Quillon
