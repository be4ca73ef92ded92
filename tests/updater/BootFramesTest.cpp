#include "BootFrames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace SerUpdate;

namespace {

std::string hexByte(std::uint8_t b, bool lower = false) {
    char digits[3];
    std::snprintf(digits, sizeof digits, lower ? "%02x" : "%02X", b);
    return digits;
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (auto b : bytes)
        out += hexByte(b);
    return out;
}

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 37 + 11);
    return bytes;
}

std::uint8_t xorOf(const std::vector<std::uint8_t>& bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), std::uint8_t(0),
                           [](std::uint8_t a, std::uint8_t b) { return std::uint8_t(a ^ b); });
}

std::string lowered(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const std::vector<std::uint8_t> kData = pattern(128);
const std::string kDigits = hexBytes(kData);

} // namespace

TEST(BootFrames, ReadRequestIsFifteenCharacters) {
    EXPECT_EQ(buildCommandFrame(0, 0x03F000, kReadCommand, 128), "0003F000030080\r");
    EXPECT_EQ(buildCommandFrame(0xA5, 0x03BF80, kReadCommand, 128), "A503BF80030080\r");
}

TEST(BootFrames, WriteRequestCarriesDataAndXorInCapitalHex) {
    const std::string frame = buildBlockFrame(0, 0x004080, kWriteCommand, kData);
    EXPECT_EQ(frame, "00004080020080" + kDigits + hexByte(xorOf(kData)) + "\r");
    EXPECT_EQ(frame.size(), std::size_t(kWriteFrameLength));
}

struct ReplyCase {
    const char* name;
    std::string reply;
    bool ok;
    int length;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class DataReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(DataReply, DecodesAndChecks) {
    TBlock block;
    block.Data.fill(0x77);
    EXPECT_EQ(decodeDataReply(GetParam().reply, block), GetParam().ok);
    EXPECT_EQ(block.Length, GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    BootFrames, DataReply,
    ::testing::Values(
        ReplyCase{"exact", kDigits + hexByte(xorOf(kData)), true, 128},
        ReplyCase{"smallChecksumLetters", kDigits + hexByte(xorOf(kData), true), true, 128},
        ReplyCase{"wrongChecksum", kDigits + hexByte(xorOf(kData) ^ 1), false, 128},
        ReplyCase{"checksumNotHex", kDigits + "G0", false, 128},
        // Small letters in the data are skipped, so the remaining digits pair up differently.
        ReplyCase{"smallDataLetters", lowered(kDigits) + hexByte(xorOf(kData)), false, 80},
        ReplyCase{"longerThanABlock", kDigits + "ABCD" + hexByte(xorOf(kData)), true, 128},
        // Line ends and blanks anywhere in the data are skipped, a late CR LF before it too.
        ReplyCase{"lateLineEndsAndBlanks",
                  "\r\n" + kDigits.substr(0, 100) + " \r\n" + kDigits.substr(100) +
                      hexByte(xorOf(kData)),
                  true, 128},
        // Fewer bytes than a block, however well their XOR matches, are no block.
        ReplyCase{"noDataDigits", "0" + std::string(255, 'G') + "00", false, 0},
        ReplyCase{"blockShortByOneByte",
                  kDigits.substr(0, 254) +
                      hexByte(xorOf(std::vector<std::uint8_t>(kData.begin(), kData.end() - 1))),
                  false, 127},
        ReplyCase{"blockShortByOneDigit", kDigits.substr(0, 255) + hexByte(xorOf(kData)), false,
                  127},
        ReplyCase{"onlyAChecksum", "00", false, 0},
        ReplyCase{"empty", "", false, 0},
        ReplyCase{"tooShort", "A", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootFrames, DecodedBytesAreTheBlock) {
    TBlock block;
    ASSERT_TRUE(decodeDataReply(kDigits + hexByte(xorOf(kData)), block));
    EXPECT_TRUE(std::equal(kData.begin(), kData.end(), block.Data.begin()));
}

TEST(BootFrames, AcknowledgementIsOkAtCharactersFourToSeven) {
    EXPECT_TRUE(isAcknowledgement("\r\n>O.K.\r\n"));
    EXPECT_TRUE(isAcknowledgement("xyzO.K."));
    EXPECT_FALSE(isAcknowledgement("O.K.abc"));
    EXPECT_FALSE(isAcknowledgement("\r\nO.K."));
    EXPECT_FALSE(isAcknowledgement("\r\n>O,K."));
}

// What the worker has received so far for an acknowledgement, and what that decides.
TEST(BootFrames, AcknowledgementIsDecidedAsSoonAsItsSeventhCharacterIsIn) {
    const std::pair<std::string_view, TAckState> cases[] = {
        {"", TAckState::Incomplete},
        {"\r\n>O.K", TAckState::Incomplete}, // six characters: not yet
        {"\r\n>O.K.", TAckState::Accepted},  // the seventh decides; nothing after it waited for
        {"\r\n>O.K.\r\nXYZ", TAckState::Accepted}, // trailing noise does not matter
        {"ABCO.K.", TAckState::Accepted},          // any three characters, then "O.K."
        {"\r\nACKO.K.", TAckState::Accepted},      // a leftover CR LF of the previous reply
        {"\n\r\n>O.K", TAckState::Incomplete},     // ... waits for the seventh after it
        {"\r\n\r\r\n>O.K.", TAckState::Refused},   // three leftovers: one too many
        {"12345O.K.", TAckState::Refused},         // leftovers are line ends, nothing else
        {"1\r\n>O.K.", TAckState::Refused},
        {"O.K.", TAckState::Refused},      // starts with "O.K.": decided at once
        {"\r\n>O,K.", TAckState::Refused}, // garbled: decided without a quiet gap
        {"\r\n>ERR\r\n", TAckState::Refused},
    };
    for (const auto& [received, expected] : cases)
        EXPECT_EQ(scanAcknowledgement(received), expected) << testing::PrintToString(received);
}

TEST(BootFrames, DataReplyLeadIsWhatCannotStartHexDigits) {
    EXPECT_EQ(dataReplyLead(""), 0u);
    EXPECT_EQ(dataReplyLead("0A1B"), 0u);
    EXPECT_EQ(dataReplyLead("\r\n0A"), 2u);
    EXPECT_EQ(dataReplyLead("\r\nab"),
              2u); // small letters are hex digits too (decoding skips them)
    EXPECT_EQ(dataReplyLead("\r\n>"), 3u);
}
