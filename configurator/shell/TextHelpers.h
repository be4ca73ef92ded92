#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace Quillon {

// True for a blank or a control character (code 32 and below), as the program's files and
// command lines count blanks.
inline bool Is_Blank(QChar c) {
    return c.unicode() <= 0x20;
}

// The text without the blanks and control characters at either end.
QString Trim_Blanks(const QString& text);

// The integer of a text that is an optional sign and decimal digits within 32 bits; nothing for
// any other text (empty, blanks, letters, a point, a number too large).
std::optional<std::int32_t> Parse_Integer(const QString& text);

} // namespace Quillon
