// The configuration area read from a unit, turned into the bank file and KEY=VALUE lines.
#include "ConfigurationArea.h"

#include "BankFormat.h"

#include <gtest/gtest.h>

using namespace SerUpdate;

namespace {

// Each pair of hex digits becomes one byte, so "c0a8" gives C0 A8. The bound `i + 1` drops a lone
// last digit, and std::stoi throws on a pair that does not begin with a hex digit.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// One block of the area: `start`, then erased bytes up to `size`.
std::vector<std::uint8_t> block(const std::vector<std::uint8_t>& start, std::size_t size = 256) {
    // `start` must not be longer than `size`: std::copy does not check and would write past the
    // vector. An empty `start` gives a wholly erased block.
    std::vector<std::uint8_t> bytes(size, 0xFF);
    std::copy(start.begin(), start.end(), bytes.begin());
    return bytes;
}

// 26 bytes: the first word 04 00 00 00, then 22 value bytes in the order of the lines expected
// below. Two-byte values have their low byte first: 11 27 is 0x2711, port 10001, and c7 01 is
// 0x01C7, 455.
const std::string kList = "04000000c0a8000fffffff0000c0a800011127001402c701c701";

// The image of the dialog's defaults, the gateway off unless `gateway`.
std::vector<std::uint8_t> defaultsImage(bool gateway = false) {
    Quillon::ParameterIntegers integers;
    // `values` and `kParameterTable` share one index, so entry i of the table must describe value
    // i.
    for (std::size_t i = 0; i < integers.values.size(); ++i)
        integers.values[i] = Quillon::kParameterTable[i].dialogDefault;
    // The flag has the opposite sense of the argument, and of the Eth_En_Gat line that is read
    // back.
    integers.gatewayDisabled = !gateway;
    const Quillon::BankImage image = Quillon::Encode_Bank_Image(Quillon::Record_Of(integers));
    return {image.begin(), image.end()};
}

} // namespace

TEST(ConfigurationArea, ABankListGivesItsBytesAndEveryParameter) {
    const ConfigurationReading reading =
        Read_Configuration(block(fromHex(kList)), ConfigurationKind::BankList);
    ASSERT_EQ(reading.status, ConfigurationStatus::Present) << reading.error;
    EXPECT_EQ(reading.bank, fromHex(kList));
    // The order counts, since whole vectors are compared. Eth_En_Gat is 0 here and the four
    // gateway lines are still expected, because a list has bytes for them either way.
    const std::vector<std::string> expected = {
        "Eth_IP1=192",      "Eth_IP2=168",         "Eth_IP3=0",           "Eth_IP4=15",
        "Eth_SM1=255",      "Eth_SM2=255",         "Eth_SM3=255",         "Eth_SM4=0",
        "Eth_En_Gat=0",     "Eth_GAT1=192",        "Eth_GAT2=168",        "Eth_GAT3=0",
        "Eth_GAT4=1",       "Eth_PORT=10001",      "Eth_PROTO=0",         "DeviceNet_ID=20",
        "DeviceNet_Baud=2", "DeviceNet_NB_IN=455", "DeviceNet_NB_OUT=455"};
    EXPECT_EQ(reading.lines, expected);
}

// An image holds no protocol, and its gateway only while that is on; the tick says which.
TEST(ConfigurationArea, AnImageGivesItsGatewayTickAndLeavesOutWhatItDoesNotHold) {
    std::vector<std::uint8_t> area = defaultsImage(false);
    // The 2048 bytes added are all FF. The bank compared below is the first 2048 bytes alone, so
    // the padding must not reach the bank file.
    area.resize(4096, 0xFF); // two blocks of 2048 read whole
    ConfigurationReading reading = Read_Configuration(area, ConfigurationKind::BankImage);
    ASSERT_EQ(reading.status, ConfigurationStatus::Present) << reading.error;
    EXPECT_EQ(reading.bank, defaultsImage(false));
    std::vector<std::string> expected = {
        "Eth_IP1=192",         "Eth_IP2=168",         "Eth_IP3=0",       "Eth_IP4=15",
        "Eth_SM1=255",         "Eth_SM2=255",         "Eth_SM3=255",     "Eth_SM4=0",
        "Eth_En_Gat=0",        "Eth_PORT=10001",      "DeviceNet_ID=20", "DeviceNet_Baud=2",
        "DeviceNet_NB_IN=455", "DeviceNet_NB_OUT=455"};
    EXPECT_EQ(reading.lines, expected);

    reading = Read_Configuration(defaultsImage(true), ConfigurationKind::BankImage);
    ASSERT_EQ(reading.status, ConfigurationStatus::Present) << reading.error;
    // Index 8 is Eth_En_Gat, after four address and four mask lines. The gateway lines go in at 9,
    // ahead of Eth_PORT; a change to the list above moves both positions.
    expected[8] = "Eth_En_Gat=1";
    expected.insert(expected.begin() + 9,
                    {"Eth_GAT1=192", "Eth_GAT2=168", "Eth_GAT3=0", "Eth_GAT4=1"});
    EXPECT_EQ(reading.lines, expected);
}

TEST(ConfigurationArea, NoConfigurationAndAreasThatDoNotCheckOut) {
    std::vector<std::uint8_t> badChecksum = defaultsImage();
    // Flips one bit in the last of the four checksum bytes that end the image. The data before
    // them stays as encoded, so the stored sum alone is wrong.
    badChecksum[2047] ^= 1;
    // A list counts as present only if its first word matches and a value byte differs from FF.
    // "lastByteWritten" is the smallest such case: 4 bytes, 21 of FF and one 00 make 26.
    // "shortRead" loses one byte and has 25, which is Invalid and not None.
    const struct {
        const char* name;
        std::vector<std::uint8_t> area;
        ConfigurationKind kind;
        ConfigurationStatus status;
        const char* error;
    } cases[] = {
        {"erased", block({}), ConfigurationKind::BankList, ConfigurationStatus::None, ""},
        {"fourByteList", block({4, 0, 0, 0}), ConfigurationKind::BankList,
         ConfigurationStatus::None, ""},
        {"otherFirstWord", block(fromHex("05" + kList.substr(2))), ConfigurationKind::BankList,
         ConfigurationStatus::None, ""},
        {"zeros", std::vector<std::uint8_t>(256, 0), ConfigurationKind::BankList,
         ConfigurationStatus::None, ""},
        // One value byte that is not FF is a list (an address of 255.255.255.255 and so on).
        {"lastByteWritten", block(fromHex("04000000" + std::string(42, 'f') + "00")),
         ConfigurationKind::BankList, ConfigurationStatus::Present, ""},
        {"shortRead", fromHex(kList.substr(2)), ConfigurationKind::BankList,
         ConfigurationStatus::Invalid, "fewer than the 26"},
        {"imageShort", std::vector<std::uint8_t>(2047, 0), ConfigurationKind::BankImage,
         ConfigurationStatus::Invalid, "fewer than the 2048"},
        // An erased area holds nothing, although its last four bytes are no byte sum.
        {"imageErased", std::vector<std::uint8_t>(2048, 0xFF), ConfigurationKind::BankImage,
         ConfigurationStatus::None, ""},
        {"imageBadChecksum", badChecksum, ConfigurationKind::BankImage,
         ConfigurationStatus::Invalid, "checksum mismatch"},
    };
    for (const auto& c : cases) {
        const ConfigurationReading reading = Read_Configuration(c.area, c.kind);
        EXPECT_EQ(reading.status, c.status) << c.name << ": " << reading.error;
        // `error` is a part of the message, not the whole. An empty one is found in any text, so
        // those rows check the status alone.
        EXPECT_NE(reading.error.find(c.error), std::string::npos)
            << c.name << ": " << reading.error;
        // Neither None nor Invalid may leave partial output that a caller could save as a bank
        // file.
        if (c.status != ConfigurationStatus::Present) {
            EXPECT_TRUE(reading.bank.empty()) << c.name;
            EXPECT_TRUE(reading.lines.empty()) << c.name;
        }
    }
}
