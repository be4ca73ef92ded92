#include "BootFrames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <numeric>
#include <optional>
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

TEST(BootFrames, DataReplyIsTheDigitsAndTheirXor) {
    const std::string reply = buildDataReply(kData);
    EXPECT_EQ(reply, kDigits + hexByte(xorOf(kData)));
    EXPECT_EQ(buildDataReply(kData, true), lowered(reply));
    TBlock block;
    EXPECT_TRUE(decodeDataReply(reply, block));
    EXPECT_EQ(buildDataReply(std::vector<std::uint8_t>{0x0A, 0xF0}), "0AF0FA");
    EXPECT_EQ(buildDataReply({}), "00");
}

TEST(BootFrames, HexNumberIsAFixedWidthField) {
    EXPECT_EQ(hexNumber(0x3F000, 6), "03F000");
    EXPECT_EQ(hexNumber(0xABC, 2), "BC"); // the last digits
    EXPECT_EQ(hexNumber(0xABC, 4, true), "0abc");
    EXPECT_EQ(hexNumber(0xFFFFFFFF, 8), "FFFFFFFF");
}

TEST(BootFrames, HexNumberParsesCapitalDigitsOnly) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"03F000", 0x03F000u},
        {"0", 0u},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"", std::nullopt},
        {"123456789", std::nullopt}, // more than a 32-bit field
        {"03f000", std::nullopt},    // small letters are no field of a frame
        {"0G", std::nullopt},
        {" 1", std::nullopt},
        {"1\r", std::nullopt},
        {"-1", std::nullopt},
        {std::string_view("0\0", 2), std::nullopt},
    };
    for (const auto& [field, expected] : cases)
        EXPECT_EQ(parseHexNumber(field), expected) << testing::PrintToString(field);
}

TEST(BootFrames, FrameHeaderReadsBackWhatWasBuilt) {
    const std::string frame = buildCommandFrame(0xA5, 0x03BF80, kReadCommand, 128);
    const auto header = parseFrameHeader(std::string_view(frame).substr(0, frame.size() - 1));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->MemorySelect, 0xA5);
    EXPECT_EQ(header->Address, 0x03BF80u);
    EXPECT_EQ(header->Command, kReadCommand);
    EXPECT_EQ(header->Length, 128);
    // A write frame's header is its first 14 characters; the data does not matter to it.
    const auto write = parseFrameHeader(buildBlockFrame(0, 0x4000, kWriteCommand, kData));
    ASSERT_TRUE(write);
    EXPECT_EQ(write->Command, kWriteCommand);
    EXPECT_EQ(write->Address, 0x4000u);
}

TEST(BootFrames, MalformedFrameHeadersAreRefused) {
    const std::string_view cases[] = {
        "",
        "0003F00003008",                         // one character short
        "G003F000030080",                        // selector
        "000G3F00030080",                        // address
        "0003f000030080",                        // small letter in the address
        "0003F0000a0080",                        // small letter in the command
        "0003F000 30080",                        // blank in the command
        "0003F0000300-1",                        // length
        std::string_view("0003F00003008\0", 14), // a NUL for the last length digit
    };
    for (std::string_view frame : cases)
        EXPECT_FALSE(parseFrameHeader(frame)) << testing::PrintToString(frame);
}

struct FrameDataCase {
    const char* name;
    std::string frame; // without the carriage return
    TFrameDataStatus status;
};

void PrintTo(const FrameDataCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameData : public ::testing::TestWithParam<FrameDataCase> {};

TEST_P(FrameData, ReadsAsTheDeviceDoes) {
    const TFrameData data = parseFrameData(GetParam().frame, kData.size());
    EXPECT_EQ(data.Status, GetParam().status);
    if (data.Status == TFrameDataStatus::Ok)
        EXPECT_EQ(data.Bytes, kData);
    else
        EXPECT_TRUE(data.Bytes.empty());
}

namespace {

// A write frame of kData without its carriage return, its XOR digits replaced by check.
std::string writeFrame(const std::string& check) {
    std::string frame = buildBlockFrame(0, 0x4000, kWriteCommand, kData);
    return frame.substr(0, frame.size() - 3) + check;
}

std::string withCharacter(std::string text, std::size_t at, char c) {
    text[at] = c;
    return text;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    BootFrames, FrameData,
    ::testing::Values(
        FrameDataCase{"exact", writeFrame(hexByte(xorOf(kData))), TFrameDataStatus::Ok},
        FrameDataCase{"wrongXor", writeFrame(hexByte(xorOf(kData) ^ 0x10)),
                      TFrameDataStatus::WrongChecksum},
        FrameDataCase{"smallXorLetters", writeFrame(hexByte(0xAB, true)),
                      TFrameDataStatus::WrongChecksum},
        FrameDataCase{"xorNotHex", writeFrame("G0"), TFrameDataStatus::WrongChecksum},
        FrameDataCase{"smallDataLetter", withCharacter(writeFrame(hexByte(xorOf(kData))), 20, 'a'),
                      TFrameDataStatus::Malformed},
        FrameDataCase{"blankInData", withCharacter(writeFrame(hexByte(xorOf(kData))), 14, ' '),
                      TFrameDataStatus::Malformed},
        FrameDataCase{"carriageReturnInData",
                      withCharacter(writeFrame(hexByte(xorOf(kData))), 100, '\r'),
                      TFrameDataStatus::Malformed},
        FrameDataCase{"oneDigitShort", writeFrame(hexByte(xorOf(kData))).substr(1),
                      TFrameDataStatus::Malformed},
        FrameDataCase{"oneDigitLong", writeFrame(hexByte(xorOf(kData))) + "0",
                      TFrameDataStatus::Malformed},
        FrameDataCase{"headerOnly", "00004000020080", TFrameDataStatus::Malformed},
        FrameDataCase{"empty", "", TFrameDataStatus::Malformed}),
    [](const auto& info) { return std::string(info.param.name); });
