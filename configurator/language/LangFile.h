#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace Quillon {

// Language files larger than this are not read: a real one holds a few hundred short lines.
inline constexpr qint64 kMaxLangFileBytes = 4 * 1024 * 1024;

// Decodes a language file: a byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE; without
// one the bytes are Windows-1252.
QString Decode_Lang_Bytes(const QByteArray& bytes);

// Splits text into lines ending with CR, LF or CR LF.
QStringList Split_Lang_Lines(const QString& text);

struct LangEntry {
    int row;
    QString text;
};

// Reads one line of a language file ("STR<n> = text /#/ comment", with optional ¶ bounds).
// Nothing when the line is no entry, its row is not in 0..rowCount-1 or its text is empty.
std::optional<LangEntry> Parse_Lang_Line(const QString& line, int rowCount);

} // namespace Quillon
