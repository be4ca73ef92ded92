// The Set Communication dialog's model without widgets: its defaults, its filling from a file
// and its range checks, all derived from the parameter table.
#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"

#include "support/QtPrinters.h"
#include <gtest/gtest.h>

#include <stdexcept>

using namespace Quillon;

namespace {

// Tests here use it for keys and for values alike; a literal holds one byte per character, so only
// Latin-1 text comes through unchanged.
QString key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

// A case holds the one changed text and the row number expected back. Numbers rise by one per
// field in table order: Eth_IP1 gives 438, Eth_IP4 441, Eth_SM2 443, Eth_PORT 450. Limits are
// tried on both sides, so 65535 gives 0 and 65536 gives 450. Gateway fields count only while
// Eth_En_Gat is "1": "abc" in Eth_GAT2 gives 0 unticked and 447 ticked.
TEST(ParGenModel, FirstErrorFollowsTheTableOrderAndRanges) {
    const struct {
        const char* key;
        const char* text;
        bool gateway; // Eth_En_Gat ticked
        int row;      // 0: passes
    } cases[] = {
        {"Eth_IP1", "", false, 438},
        {"Eth_IP1", "256", false, 438},
        {"Eth_IP1", " 1", false, 438},
        {"Eth_IP4", "-1", false, 441},
        {"Eth_SM2", "x", false, 443},
        {"Eth_SM4", "255", false, 0},
        {"Eth_GAT2", "abc", false, 0},
        {"Eth_GAT2", "abc", true, 447},
        {"Eth_GAT4", "256", true, 449},
        {"Eth_GAT1", "0", true, 0},
        {"Eth_PORT", "10000", false, 450},
        {"Eth_PORT", "0", false, 0},
        {"Eth_PORT", "65535", false, 0},
        {"Eth_PORT", "65536", false, 450},
        {"Eth_PORT", "-1", false, 450},
        {"Eth_PORT", "1.5", false, 450},
        {"DeviceNet_ID", "64", false, 451},
        {"DeviceNet_ID", "63", false, 0},
        {"DeviceNet_NB_IN", "456", false, 452},
        {"DeviceNet_NB_IN", "455", false, 0},
        {"DeviceNet_NB_OUT", "456", false, 453},
        {"DeviceNet_NB_OUT", "0", false, 0},
    };
    for (const auto& c : cases) {
        // A fresh set of defaults for each case keeps an earlier bad text from being the first
        // failure found.
        ParameterTexts values = ParGen_Defaults();
        values.Set(key("Eth_En_Gat"), c.gateway ? key("1") : key("0"));
        values.Set(key(c.key), key(c.text));
        EXPECT_EQ(ParGen_First_Error(values), c.row) << c.key << "=" << c.text;
    }
    // The later field is spoiled first: alone it would give 453, the empty Eth_IP1 gives 438.
    // Getting 438 shows that the table decides, not the order of the Set calls.
    ParameterTexts two = ParGen_Defaults();
    two.Set(key("DeviceNet_NB_OUT"), key("999"));
    two.Set(key("Eth_IP1"), QString());
    EXPECT_EQ(ParGen_First_Error(two), 438); // only the first failure
}

TEST(ParGenModel, DefaultsDifferFromAFileWithoutKeysOnlyInTheHardware) {
    const ParameterTexts defaults = ParGen_Defaults();
    ParameterTexts empty = ParGen_From_Values(ParameterFile::From_Bytes("<Par_Gen/>").Values());
    EXPECT_EQ(defaults.Text(key("Select_Device")), key("1"));
    EXPECT_EQ(empty.Text(key("Select_Device")), key("0"));
    // With this one text aligned the two sets must compare equal, which proves that no other
    // default differs between a new dialog and a file without keys.
    empty.Set(key("Select_Device"), key("1"));
    EXPECT_EQ(empty, defaults);
    EXPECT_EQ(ParGen_First_Error(defaults), 0);
}

// Filling does not check ranges: 300 reaches Eth_IP1 unchanged and is left for ParGen_First_Error
// to refuse. Eth_IP2 is missing from the file, so it shows its default 168.
TEST(ParGenModel, FillingFromAFile) {
    const ParameterTexts values = ParGen_From_Values(
        ParameterFile::From_Bytes(
            "<P><Eth_En_Gat>2</Eth_En_Gat><DeviceNet_Baud>x</DeviceNet_Baud><Eth_PROTO>5</"
            "Eth_PROTO>"
            "<Eth_IP1>300</Eth_IP1><Eth_GAT2>abc</Eth_GAT2><Select_Device>1</Select_Device></P>")
            .Values());
    EXPECT_EQ(values.Text(key("Eth_En_Gat")), key("0"));     // only an exact "1" ticks
    EXPECT_EQ(values.Text(key("DeviceNet_Baud")), key("2")); // not an integer: its default
    EXPECT_EQ(values.Text(key("Eth_PROTO")), key("0"));      // names no item: its default
    EXPECT_EQ(values.Text(key("Eth_IP1")), key("300"));      // edit boxes take the text as is
    EXPECT_EQ(values.Text(key("Eth_GAT2")), key("abc"));
    EXPECT_EQ(values.Text(key("Eth_IP2")), key("168"));
    EXPECT_EQ(values.Text(key("Select_Device")), key("1"));
    // The counterpart with valid texts: baud item 1 differs from the default 2, so the result can
    // only come from the file.
    const ParameterTexts ticked = ParGen_From_Values(
        ParameterFile::From_Bytes(
            "<P><Eth_En_Gat>1</Eth_En_Gat><DeviceNet_Baud>1</DeviceNet_Baud></P>")
            .Values());
    EXPECT_EQ(ticked.Text(key("Eth_En_Gat")), key("1"));
    EXPECT_EQ(ticked.Text(key("DeviceNet_Baud")), key("1"));
}

TEST(ParGenModel, TextsAreNamedByKeyAndAnUnknownKeyIsRefused) {
    ParameterTexts values;
    values.Set(key("Eth_PORT"), key("10002"));
    EXPECT_EQ(values.Text(key("Eth_PORT")), key("10002"));
    // Keys are matched with case, so "eth_port" is as unknown as Eth_IP5. Set and Text throw for
    // such a key, while Find_Parameter answers with a null pointer and leaves the decision to its
    // caller.
    EXPECT_THROW(values.Set(key("eth_port"), key("1")), std::invalid_argument);
    EXPECT_THROW((void)values.Text(key("Eth_IP5")), std::invalid_argument);
    EXPECT_EQ(Find_Parameter(key("Eth_IP5")), nullptr);
}

// Characters below the blank and 0x7F count as control characters; a blank, a letter beyond ASCII
// and an empty text do not. The answer is the key of the first field concerned, or an empty string
// when there is none.
TEST(ParGenModel, ControlCharactersAreFoundInAnyValue) {
    const struct {
        const char* key;
        const char* text;
        bool found;
    } cases[] = {
        {"Eth_GAT1", "1\x01", true},  {"Eth_IP1", "\t192", true},   {"Eth_PORT", "1\x7F", true},
        {"DeviceNet_ID", "\n", true}, {"Eth_IP4", "\x1F", true},    {"Eth_GAT2", "abc", false},
        {"Eth_IP2", " 1 ", false},    {"Eth_SM1", "\u00e4", false}, {"Eth_SM2", "", false},
    };
    for (const auto& c : cases) {
        ParameterTexts values = ParGen_Defaults();
        EXPECT_EQ(ParGen_Control_Character_Key(values), QString());
        values.Set(QString::fromLatin1(c.key), QString::fromUtf8(c.text));
        EXPECT_EQ(ParGen_Control_Character_Key(values),
                  c.found ? QString::fromLatin1(c.key) : QString())
            << c.key;
    }
    ParameterTexts values = ParGen_Defaults();
    // A zero character needs a QString of its own, since in the table above it would end the C
    // string and arrive as an empty text.
    values.Set(QStringLiteral("DeviceNet_NB_OUT"), QString(QChar(0)));
    values.Set(QStringLiteral("Eth_IP1"), QStringLiteral("\r"));
    EXPECT_EQ(ParGen_Control_Character_Key(values), QStringLiteral("Eth_IP1")); // table order
}
