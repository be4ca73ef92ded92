#pragma once
// The communication parameters of a configuration, one row each: the parameter file's keys and
// element order, the readers' defaults, the Set Communication dialog's defaults and checks, the
// bank list and the configuration image all come from this table. A new parameter is one row
// here plus its control in the dialog.

#include "configurations/ParameterRecord.h"

#include <QString>
#include <climits>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace Quillon {

// The converter's hardware, the parameter Select_Device. The old hardware also takes the serial
// update.
enum HardwareType : int { Hardware_Old = 0, Hardware_New = 1 };
// What a reader counts as the hardware while the configuration has no parameter file: the main
// window (whether it offers the serial update) the new hardware, the update jobs the old.
inline constexpr HardwareType kMainWindowHardwareWithoutFile = Hardware_New;
inline constexpr HardwareType kUpdateJobHardwareWithoutFile = Hardware_Old;

// How the Set Communication dialog holds a parameter, and so what its text is.
enum class DialogControl {
    Edit, // an edit box: the text as typed, unconverted
    List, // a drop-down list: the item index as a decimal text
    Tick, // a check box: "1" ticked, "0" not
};

inline constexpr int kNoExclusion = INT_MIN;

// What OK demands of an edit box: its integer within low..high and not `excluded` (a text that is
// not an integer counts as -1); `messageRow` is the language row shown when it fails. The check
// runs only while the check box of `onlyWhenTicked` is ticked, when that names one.
struct ParameterCheck {
    int low = 0;
    int high = -1; // below low: no check
    int messageRow = 0;
    int excluded = kNoExclusion;
    const char* onlyWhenTicked = nullptr;

    constexpr bool exists() const { return high >= low; }
};

class ParameterValues;

// An item of a parameter that takes one of a few values (a drop-down list, the gateway's tick),
// in the order of the indexes the file holds: the word the command line takes for it and the
// text the dialog shows (the word itself when null).
struct ListItem {
    const char* name;
    const char* text = nullptr;

    constexpr const char* shown() const { return text ? text : name; }
};

inline constexpr ListItem kHardwareItems[] = {{"old", "Old Hardware (with Jumper)"},
                                              {"new", "New Hardware (with Dip-Switch)"}};
inline constexpr ListItem kTickItems[] = {{"0"}, {"1"}};
inline constexpr ListItem kProtocolItems[] = {{"TCP"}, {"UDP"}};
inline constexpr ListItem kBaudItems[] = {{"125K"}, {"250K"}, {"500K"}};

// How a parameter reaches Parameter_Record: the record, the parameter's integer (its file default
// when the text is missing or not an integer) and all values, for a rule that looks at another
// key.
using RecordApply = void (*)(Parameter_Record& record, std::int32_t value,
                             const ParameterValues& values);

struct ParameterRow {
    const char* key;            // element name in the parameter file, in the order written
    std::int32_t fileDefault;   // every reader's value for a missing key or a text not an integer
    std::int32_t dialogDefault; // the dialog's value for a configuration without a parameter file
    DialogControl control;
    std::span<const ListItem> items; // List and Tick: the items, by index
    int bankWidth; // bytes in bank.bin: 0 not listed, 1 or 2 (low bits, little-endian)
    ParameterCheck check;
    RecordApply apply; // nullptr: no place in Parameter_Record
};

// The ways a parameter reaches Parameter_Record.
namespace Record {

constexpr std::uint8_t Low8(std::int32_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
constexpr std::uint16_t Low16(std::int32_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// The low 8 bits into a byte field.
template <std::uint8_t Parameter_Record::*Field>
void Byte(Parameter_Record& r, std::int32_t value, const ParameterValues&) {
    r.*Field = Low8(value);
}

// True when the image counts the gateway as disabled: an Eth_En_Gat that is missing or exactly
// "0" (any other text leaves the gateway on).
bool Gateway_Disabled(const ParameterValues& values);

// A gateway byte: 255 while the gateway is disabled.
template <std::uint8_t Parameter_Record::*Field>
void Gateway_Byte(Parameter_Record& r, std::int32_t value, const ParameterValues& values) {
    r.*Field = Gateway_Disabled(values) ? 0xFF : Low8(value);
}

// The number itself into a 32-bit field (a negative number as its two's complement).
template <std::int32_t Parameter_Record::*Field>
void Whole(Parameter_Record& r, std::int32_t value, const ParameterValues&) {
    r.*Field = value;
}

// The port, low 16 bits, into Eth_PORT and Eth_PORT_2.
void Port(Parameter_Record& r, std::int32_t value, const ParameterValues&);

// The baud index as a rate (0 125000, 1 250000, any other 500000) into both rate fields.
void Rate(Parameter_Record& r, std::int32_t value, const ParameterValues&);

} // namespace Record

// clang-format off
inline constexpr ParameterRow kParameterTable[] = {
// key                 file   dialog  control               items           bank  check (low, high, message row, ...)          record
{"Select_Device",      0,     1,      DialogControl::List,  kHardwareItems, 0,    {},                                             nullptr},
{"Eth_IP1",            192,   192,    DialogControl::Edit,  {},             1,    {0, 255, 438},                                  &Record::Byte<&Parameter_Record::Eth_IP1>},
{"Eth_IP2",            168,   168,    DialogControl::Edit,  {},             1,    {0, 255, 439},                                  &Record::Byte<&Parameter_Record::Eth_IP2>},
{"Eth_IP3",            0,     0,      DialogControl::Edit,  {},             1,    {0, 255, 440},                                  &Record::Byte<&Parameter_Record::Eth_IP3>},
{"Eth_IP4",            15,    15,     DialogControl::Edit,  {},             1,    {0, 255, 441},                                  &Record::Byte<&Parameter_Record::Eth_IP4>},
{"Eth_SM1",            255,   255,    DialogControl::Edit,  {},             1,    {0, 255, 442},                                  &Record::Byte<&Parameter_Record::Eth_SM1>},
{"Eth_SM2",            255,   255,    DialogControl::Edit,  {},             1,    {0, 255, 443},                                  &Record::Byte<&Parameter_Record::Eth_SM2>},
{"Eth_SM3",            255,   255,    DialogControl::Edit,  {},             1,    {0, 255, 444},                                  &Record::Byte<&Parameter_Record::Eth_SM3>},
{"Eth_SM4",            0,     0,      DialogControl::Edit,  {},             1,    {0, 255, 445},                                  &Record::Byte<&Parameter_Record::Eth_SM4>},
{"Eth_En_Gat",         0,     0,      DialogControl::Tick,  kTickItems,     1,    {},                                             nullptr},
{"Eth_GAT1",           192,   192,    DialogControl::Edit,  {},             1,    {0, 255, 446, kNoExclusion, "Eth_En_Gat"},      &Record::Gateway_Byte<&Parameter_Record::Eth_GAT1>},
{"Eth_GAT2",           168,   168,    DialogControl::Edit,  {},             1,    {0, 255, 447, kNoExclusion, "Eth_En_Gat"},      &Record::Gateway_Byte<&Parameter_Record::Eth_GAT2>},
{"Eth_GAT3",           0,     0,      DialogControl::Edit,  {},             1,    {0, 255, 448, kNoExclusion, "Eth_En_Gat"},      &Record::Gateway_Byte<&Parameter_Record::Eth_GAT3>},
{"Eth_GAT4",           1,     1,      DialogControl::Edit,  {},             1,    {0, 255, 449, kNoExclusion, "Eth_En_Gat"},      &Record::Gateway_Byte<&Parameter_Record::Eth_GAT4>},
{"Eth_PORT",           10001, 10001,  DialogControl::Edit,  {},             2,    {0, 65535, 450, 10000},                         &Record::Port},
{"Eth_PROTO",          0,     0,      DialogControl::List,  kProtocolItems, 1,    {},                                             nullptr},
{"DeviceNet_ID",       20,    20,     DialogControl::Edit,  {},             1,    {0, 63, 451},                                   &Record::Whole<&Parameter_Record::DeviceNet_ID>},
{"DeviceNet_Baud",     2,     2,      DialogControl::List,  kBaudItems,     1,    {},                                             &Record::Rate},
{"DeviceNet_NB_IN",    455,   455,    DialogControl::Edit,  {},             2,    {0, 455, 452},                                  &Record::Whole<&Parameter_Record::DeviceNet_NB_IN>},
{"DeviceNet_NB_OUT",   455,   455,    DialogControl::Edit,  {},             2,    {0, 455, 453},                                  &Record::Whole<&Parameter_Record::DeviceNet_NB_OUT>},
};
// clang-format on

inline constexpr int kParameterCount = static_cast<int>(std::size(kParameterTable));

// bank.bin: the 32-bit value 4, then every listed parameter at its width.
inline constexpr int kBankListSize = [] {
    int size = 4;
    for (const ParameterRow& row : kParameterTable)
        size += row.bankWidth;
    return size;
}();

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

    bool operator==(const ParameterValues&) const = default;

private:
    std::vector<std::optional<QString>> texts_;
};

} // namespace Quillon
