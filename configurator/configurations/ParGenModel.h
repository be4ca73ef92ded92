#pragma once

#include "configurations/ParameterTable.h"

#include <QString>
#include <array>

namespace Quillon {

// The dialog's values for a configuration without a parameter file (the table's dialog
// defaults): hardware item 1, the rest as a file without keys reads.
ParameterTexts ParGen_Defaults();
// The dialog's values from a parameter file's values: edit-box texts unconverted, a missing key
// its default text; a list index that is not an integer, or names no item, takes its default;
// the tick only for an exact "1".
ParameterTexts ParGen_From_Values(const ParameterValues& values);

// The range checks of the table in table order; 0 when all pass, else the message row of the
// first failure.
int ParGen_First_Error(const ParameterTexts& values);

// The key of the first value (table order) holding a control character, U+0000 to U+001F or
// U+007F, which XML 1.0 cannot carry; empty when none does. Checked whether or not the value's
// range check applies (an unticked gateway, say).
QString ParGen_Control_Character_Key(const ParameterTexts& values);

// Where the three groups, the buttons and the window's bottom lie for the given expanded states.
struct ParGenLayout {
    std::array<int, 3> groupTop;
    std::array<int, 3> groupHeight;
    int buttonTop;
    int clientHeight;
};
inline constexpr int kCollapsedGroupHeight = 26;
ParGenLayout ParGen_Layout(const std::array<bool, 3>& expanded);

} // namespace Quillon
