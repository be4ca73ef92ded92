/*
 * Trims blanks and parses strict decimal integers, reporting bad input as an empty optional.
 */
#include "shell/TextHelpers.h"

namespace Quillon {

QString Trim_Blanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && Is_Blank(text.at(begin)))
        ++begin;
    // For all-blank text begin has already reached end, so the result is empty.
    while (end > begin && Is_Blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<std::int32_t> Parse_Integer(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    if (i == text.size())
        return std::nullopt;
    // Checked by hand because toInt would accept surrounding whitespace.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Overflow clears ok: "2147483647" parses, "2147483648" gives nullopt.
    return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}

} // namespace Quillon
