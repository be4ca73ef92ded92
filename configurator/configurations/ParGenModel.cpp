/*
 * Holds the parameter dialog's logic without any widgets: its starting values, its checks and its
 * layout. Values come from the table's dialog defaults or from a parameter file's values, and both
 * ways fill a ParameterTexts with a text for every row. The two checks then walk the same table
 * and stop at the first offending row, so table order decides which problem the user sees first.
 */
#include "configurations/ParGenModel.h"

#include <algorithm>

#include "configurations/ParameterFile.h"
#include "shell/TextHelpers.h"

namespace Quillon {

namespace {

// The last control of each group sets its expanded height: its top + its height + 15.
constexpr std::array<int, 3> kExpandedGroupHeight = {21 + 22 + 15, 222 + 22 + 15, 123 + 21 + 15};
constexpr int kFirstGroupTop = 70;
constexpr int kGroupGap = 6;

QString tickText(bool ticked) {
    return ticked ? QStringLiteral("1") : QStringLiteral("0");
}

// Turns one file value into what its kind of control can show. An edit box keeps even a text that
// is no number, so that the range check can reject it later.
QString fromFile(const ParameterRow& row, const ParameterValues& file) {
    const QString key = QLatin1String(row.key);
    switch (row.control) {
    case DialogControl::Edit:
        return file.Text(key).value_or(QString::number(row.fileDefault));
    case DialogControl::List: {
        const int index = file.Integer(key);
        // An index must name an existing item: with three items, 2 is kept, while 3 or -1 gives
        // the row's file default.
        return QString::number(index >= 0 && index < std::ssize(row.items) ? index
                                                                           : row.fileDefault);
    }
    case DialogControl::Tick:
        return tickText(file.Text(key) == QStringLiteral("1"));
    }
    return QString();
}

bool passes(const ParameterCheck& check, const QString& text) {
    // A text that is no integer counts as -1, so it fails every check whose low limit is 0 or
    // more.
    const int value = Parse_Integer(text).value_or(-1);
    return value >= check.low && value <= check.high && value != check.excluded;
}

} // namespace

ParameterTexts ParGen_Defaults() {
    ParameterTexts values;
    for (const ParameterRow& row : kParameterTable)
        values.Set(QLatin1String(row.key), QString::number(row.dialogDefault));
    return values;
}

ParameterTexts ParGen_From_Values(const ParameterValues& file) {
    ParameterTexts values;
    for (const ParameterRow& row : kParameterTable)
        values.Set(QLatin1String(row.key), fromFile(row, file));
    return values;
}

int ParGen_First_Error(const ParameterTexts& values) {
    for (const ParameterRow& row : kParameterTable) {
        const ParameterCheck& check = row.check;
        if (!check.exists())
            continue;
        // A check tied to a tick box is skipped while the box is unticked, so a bad value there
        // does not block the dialog.
        if (check.onlyWhenTicked && !values.Ticked(QLatin1String(check.onlyWhenTicked)))
            continue;
        if (!passes(check, values.Text(QLatin1String(row.key))))
            return check.messageRow;
    }
    return 0;
}

QString ParGen_Control_Character_Key(const ParameterTexts& values) {
    for (const ParameterRow& row : kParameterTable) {
        const QString key = QLatin1String(row.key);
        const QString& text = values.Text(key);
        // Tabs and line breaks lie below 0x20 and count as well.
        if (std::any_of(text.begin(), text.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }))
            return key;
    }
    return {};
}

// Stacks the groups from top to bottom, each top following from the heights above it. All
// collapsed, the tops are 70, 102 and 134, the bottom is 160, the buttons sit at 173 and the
// window is 214 high. Expanding the first group (58 instead of 26) moves everything below it down
// by 32.
ParGenLayout ParGen_Layout(const std::array<bool, 3>& expanded) {
    ParGenLayout layout{};
    int top = kFirstGroupTop;
    for (std::size_t g = 0; g < 3; ++g) {
        layout.groupTop[g] = top;
        layout.groupHeight[g] = expanded[g] ? kExpandedGroupHeight[g] : kCollapsedGroupHeight;
        top += layout.groupHeight[g] + kGroupGap;
    }
    const int bottom = layout.groupTop[2] + layout.groupHeight[2];
    layout.buttonTop = bottom + 13;
    layout.clientHeight = bottom + 54;
    return layout;
}

} // namespace Quillon
