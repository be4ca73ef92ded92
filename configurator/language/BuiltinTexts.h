#pragma once

#include <QString>
#include <vector>

namespace Quillon {

struct BuiltinText {
    int row;
    QString text;
};

// The built-in English texts of every row that a window reads, in row order. Every other row
// of the table holds a single blank.
const std::vector<BuiltinText>& Builtin_Texts();

} // namespace Quillon
