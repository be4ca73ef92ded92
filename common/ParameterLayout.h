#pragma once
// The communication parameters of a configuration, one row each: the parameter file's keys and
// element order, the readers' defaults, the Set Communication dialog's defaults and checks, the
// width in bank.bin and the place in the configuration image. Both directions of the bank files
// (BankFormat.h) and the configurator's parameter file and dialog come from this table, so a new
// parameter is one row here plus its control in the dialog. Standard C++ only: the flasher reads
// the bank files with it too.

#include "ParameterRecord.h"

#include <array>
#include <climits>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

namespace Quillon {

// The converter's hardware, the parameter Select_Device. The old hardware also takes the serial
// update.
enum HardwareType : int { Hardware_Old = 0, Hardware_New = 1 };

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

// How a parameter's integer reaches Parameter_Record and comes back out of it. A parameter
// without a place in the record has neither function.
struct RecordRule {
    // Stores the integer; `gatewayDisabled` says whether the gateway counts as off.
    void (*store)(Parameter_Record& record, std::int32_t value, bool gatewayDisabled) = nullptr;
    // The integer the record holds; nothing where it keeps none (the gateway while it is off).
    std::optional<std::int32_t> (*load)(const Parameter_Record& record) = nullptr;
};

// The ways a parameter reaches Parameter_Record.
namespace Record {

constexpr std::uint8_t Low8(std::int32_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
constexpr std::uint16_t Low16(std::int32_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// True when the record's gateway is 255.255.255.255, the bytes of a gateway that is off.
bool Gateway_Off(const Parameter_Record& record);

template <std::uint8_t Parameter_Record::*Field>
void storeByte(Parameter_Record& r, std::int32_t value, bool) {
    r.*Field = Low8(value);
}
template <std::uint8_t Parameter_Record::*Field>
std::optional<std::int32_t> loadByte(const Parameter_Record& r) {
    return r.*Field;
}
template <std::uint8_t Parameter_Record::*Field>
void storeGatewayByte(Parameter_Record& r, std::int32_t value, bool gatewayDisabled) {
    r.*Field = gatewayDisabled ? 0xFF : Low8(value);
}
template <std::uint8_t Parameter_Record::*Field>
std::optional<std::int32_t> loadGatewayByte(const Parameter_Record& r) {
    return Gateway_Off(r) ? std::nullopt : std::optional<std::int32_t>(r.*Field);
}
template <std::int32_t Parameter_Record::*Field>
void storeWhole(Parameter_Record& r, std::int32_t value, bool) {
    r.*Field = value;
}
template <std::int32_t Parameter_Record::*Field>
std::optional<std::int32_t> loadWhole(const Parameter_Record& r) {
    return r.*Field;
}

// The low 8 bits into a byte field.
template <std::uint8_t Parameter_Record::*Field>
inline constexpr RecordRule Byte{&storeByte<Field>, &loadByte<Field>};
// A gateway byte: 255 while the gateway is disabled.
template <std::uint8_t Parameter_Record::*Field>
inline constexpr RecordRule Gateway_Byte{&storeGatewayByte<Field>, &loadGatewayByte<Field>};
// The number itself into a 32-bit field (a negative number as its two's complement).
template <std::int32_t Parameter_Record::*Field>
inline constexpr RecordRule Whole{&storeWhole<Field>, &loadWhole<Field>};

void storePort(Parameter_Record& r, std::int32_t value, bool);
std::optional<std::int32_t> loadPort(const Parameter_Record& r);
void storeRate(Parameter_Record& r, std::int32_t value, bool);
std::optional<std::int32_t> loadRate(const Parameter_Record& r);

// The port, low 16 bits, into Eth_PORT and Eth_PORT_2.
inline constexpr RecordRule Port{&storePort, &loadPort};
// The baud index as a rate (0 125000, 1 250000, any other 500000) into both rate fields.
inline constexpr RecordRule Rate{&storeRate, &loadRate};

} // namespace Record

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

struct ParameterRow {
    const char* key;            // element name in the parameter file, in the order written
    std::int32_t fileDefault;   // every reader's value for a missing key or a text not an integer
    std::int32_t dialogDefault; // the dialog's value for a configuration without a parameter file
    DialogControl control;
    std::span<const ListItem> items; // List and Tick: the items, by index
    int bankWidth; // bytes in bank.bin: 0 not listed, 1 or 2 (low bits, little-endian)
    ParameterCheck check;
    RecordRule record; // empty: no place in Parameter_Record, so none in the image
};

// clang-format off
inline constexpr ParameterRow kParameterTable[] = {
// key                 file   dialog  control               items           bank  check (low, high, message row, ...)          record
{"Select_Device",    0,     1,      DialogControl::List,  kHardwareItems, 0,    {},                                             {}},
{"Eth_IP1",          192,   192,    DialogControl::Edit,  {},             1,    {0, 255, 438},                                  Record::Byte<&Parameter_Record::Eth_IP1>},
{"Eth_IP2",          168,   168,    DialogControl::Edit,  {},             1,    {0, 255, 439},                                  Record::Byte<&Parameter_Record::Eth_IP2>},
{"Eth_IP3",          0,     0,      DialogControl::Edit,  {},             1,    {0, 255, 440},                                  Record::Byte<&Parameter_Record::Eth_IP3>},
{"Eth_IP4",          15,    15,     DialogControl::Edit,  {},             1,    {0, 255, 441},                                  Record::Byte<&Parameter_Record::Eth_IP4>},
{"Eth_SM1",          255,   255,    DialogControl::Edit,  {},             1,    {0, 255, 442},                                  Record::Byte<&Parameter_Record::Eth_SM1>},
{"Eth_SM2",          255,   255,    DialogControl::Edit,  {},             1,    {0, 255, 443},                                  Record::Byte<&Parameter_Record::Eth_SM2>},
{"Eth_SM3",          255,   255,    DialogControl::Edit,  {},             1,    {0, 255, 444},                                  Record::Byte<&Parameter_Record::Eth_SM3>},
{"Eth_SM4",          0,     0,      DialogControl::Edit,  {},             1,    {0, 255, 445},                                  Record::Byte<&Parameter_Record::Eth_SM4>},
{"Eth_En_Gat",       0,     0,      DialogControl::Tick,  kTickItems,     1,    {},                                             {}},
{"Eth_GAT1",         192,   192,    DialogControl::Edit,  {},             1,    {0, 255, 446, kNoExclusion, "Eth_En_Gat"},      Record::Gateway_Byte<&Parameter_Record::Eth_GAT1>},
{"Eth_GAT2",         168,   168,    DialogControl::Edit,  {},             1,    {0, 255, 447, kNoExclusion, "Eth_En_Gat"},      Record::Gateway_Byte<&Parameter_Record::Eth_GAT2>},
{"Eth_GAT3",         0,     0,      DialogControl::Edit,  {},             1,    {0, 255, 448, kNoExclusion, "Eth_En_Gat"},      Record::Gateway_Byte<&Parameter_Record::Eth_GAT3>},
{"Eth_GAT4",         1,     1,      DialogControl::Edit,  {},             1,    {0, 255, 449, kNoExclusion, "Eth_En_Gat"},      Record::Gateway_Byte<&Parameter_Record::Eth_GAT4>},
{"Eth_PORT",         10001, 10001,  DialogControl::Edit,  {},             2,    {0, 65535, 450, 10000},                         Record::Port},
{"Eth_PROTO",        0,     0,      DialogControl::List,  kProtocolItems, 1,    {},                                             {}},
{"DeviceNet_ID",     20,    20,     DialogControl::Edit,  {},             1,    {0, 63, 451},                                   Record::Whole<&Parameter_Record::DeviceNet_ID>},
{"DeviceNet_Baud",   2,     2,      DialogControl::List,  kBaudItems,     1,    {},                                             Record::Rate},
{"DeviceNet_NB_IN",  455,   455,    DialogControl::Edit,  {},             2,    {0, 455, 452},                                  Record::Whole<&Parameter_Record::DeviceNet_NB_IN>},
{"DeviceNet_NB_OUT", 455,   455,    DialogControl::Edit,  {},             2,    {0, 455, 453},                                  Record::Whole<&Parameter_Record::DeviceNet_NB_OUT>},
};
// clang-format on

inline constexpr int kParameterCount = static_cast<int>(std::size(kParameterTable));

// The key whose tick turns the gateway on.
inline constexpr std::string_view kGatewayTickKey = "Eth_En_Gat";

// bank.bin: the 32-bit value 4, then every listed parameter at its width.
inline constexpr int kBankListHeaderSize = 4;
inline constexpr int kBankListSize = [] {
    int size = kBankListHeaderSize;
    for (const ParameterRow& row : kParameterTable)
        size += row.bankWidth;
    return size;
}();

// Where each parameter stands in bank.bin, in table order; a parameter that is not listed has the
// offset of the next one and width 0.
inline constexpr std::array<int, kParameterCount> kBankListOffsets = [] {
    std::array<int, kParameterCount> offsets{};
    int offset = kBankListHeaderSize;
    for (int i = 0; i < kParameterCount; ++i) {
        offsets[static_cast<std::size_t>(i)] = offset;
        offset += kParameterTable[i].bankWidth;
    }
    return offsets;
}();

// The index of `key` in the table (names match exactly, case included); -1 for none.
constexpr int Parameter_Index(std::string_view key) {
    for (int i = 0; i < kParameterCount; ++i) {
        if (key == kParameterTable[i].key)
            return i;
    }
    return -1;
}

} // namespace Quillon
