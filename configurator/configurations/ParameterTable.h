#pragma once
// The configurator's side of the parameter table (common/ParameterLayout.h): rows found by key,
// the dialog's texts and the parameter file's values.

#include "BankFormat.h"
#include "ParameterLayout.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Quillon {

// What a reader counts as the hardware while the configuration has no parameter file: the main
// window (whether it offers the serial update) the new hardware, the update jobs the old.
inline constexpr HardwareType kMainWindowHardwareWithoutFile = Hardware_New;
inline constexpr HardwareType kUpdateJobHardwareWithoutFile = Hardware_Old;

// The row of `key` (names match exactly, case included); nullptr for a key not in the table.
const ParameterRow* Find_Parameter(const QString& key);

// The index of the item of `row` that `word` names: the item's word or its dialog text, case
// ignored, or the index itself as a decimal number. Nothing when it names no item.
std::optional<int> Find_List_Item(const ParameterRow& row, const QString& word);

// One text per parameter, kept in table order and looked up by key: what the dialog's controls
// show and what the parameter file holds (list indexes and the tick as decimal texts).
class ParameterTexts {
public:
    ParameterTexts() : texts_(kParameterCount) {}

    // The text of `key`; throws std::invalid_argument for a key not in the table.
    const QString& Text(const QString& key) const;
    // Sets the text of `key`; throws std::invalid_argument for a key not in the table.
    void Set(const QString& key, const QString& text);
    // True when the check box of `key` is ticked ("1").
    bool Ticked(const QString& key) const { return Text(key) == QStringLiteral("1"); }
    // The texts in table order, the order the file is written in.
    const std::vector<QString>& In_Table_Order() const { return texts_; }

    bool operator==(const ParameterTexts&) const = default;

private:
    std::vector<QString> texts_;
};

// The parameters as the update step reads them from the parameter file: for each key of the
// table, in table order, the element's text, or nothing when the element is missing (or holds
// child elements). Nothing is normalised: a reader takes a key's integer, or its file default
// when the text is missing or not an integer.
class ParameterValues {
public:
    // Every key missing, as for a file without parameter elements.
    ParameterValues() : texts_(kParameterCount) {}
    // Every key with the text the dialog holds for it, as the file the dialog writes reads.
    static ParameterValues From_Texts(const ParameterTexts& texts);

    // The text of `key`; nothing for a missing key or a key not in the table.
    std::optional<QString> Text(const QString& key) const;
    // Sets the text of `key`; throws std::invalid_argument for a key not in the table.
    void Set(const QString& key, const QString& text);
    // The integer of `key`; its file default when the text is missing or not an integer.
    std::int32_t Integer(const QString& key) const;

    // Every key's integer in table order, and whether the image counts the gateway as off: an
    // Eth_En_Gat that is missing or exactly "0" (any other text leaves the gateway on).
    ParameterIntegers Integers() const;

    bool operator==(const ParameterValues&) const = default;

private:
    std::vector<std::optional<QString>> texts_;
};

} // namespace Quillon
