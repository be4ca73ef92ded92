#include "BootFrames.h"

namespace SerUpdate {

namespace {

void appendHex(std::string& out, std::uint32_t value, int digits, bool lowerCase = false) {
    const char* symbols = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string digitsText(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        digitsText[std::size_t(i)] = symbols[value & 0xF];
    out += digitsText;
}

// Value of a capital hex digit, or -1.
int capitalHexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Value of a hex digit of either case, or -1.
int anyHexValue(char c) {
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return capitalHexValue(c);
}

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

} // namespace

std::string commandText(std::uint8_t value) {
    std::string text;
    appendHex(text, value, 2);
    return text;
}

std::string hexNumber(std::uint32_t value, int digits, bool lowerCase) {
    std::string text;
    appendHex(text, value, digits, lowerCase);
    return text;
}

std::optional<std::uint32_t> parseHexNumber(std::string_view field) {
    if (field.empty() || field.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : field) {
        const int digit = capitalHexValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | std::uint32_t(digit);
    }
    return value;
}

std::uint8_t dataXor(std::span<const std::uint8_t> data) {
    std::uint8_t check = 0;
    for (std::uint8_t byte : data)
        check ^= byte;
    return check;
}

std::string buildCommandFrame(std::uint8_t memorySelect, std::uint32_t address,
                              std::string_view command, int length) {
    std::string frame;
    frame.reserve(kWriteFrameLength);
    appendHex(frame, memorySelect, 2);
    appendHex(frame, address, 6);
    frame += command;
    appendHex(frame, std::uint32_t(length), 4);
    frame += '\r';
    return frame;
}

std::string buildBlockFrame(std::uint8_t memorySelect, std::uint32_t address,
                            std::string_view command, std::span<const std::uint8_t> data) {
    std::string frame = buildCommandFrame(memorySelect, address, command, int(data.size()));
    frame.pop_back(); // the carriage return comes after the data
    frame += buildDataReply(data);
    frame += '\r';
    return frame;
}

std::string buildDataReply(std::span<const std::uint8_t> data, bool lowerCase) {
    std::string text;
    text.reserve(2 * data.size() + 2);
    for (std::uint8_t byte : data)
        appendHex(text, byte, 2, lowerCase);
    appendHex(text, dataXor(data), 2, lowerCase);
    return text;
}

std::optional<TFrameHeader> parseFrameHeader(std::string_view frame) {
    if (frame.size() < std::size_t(kFrameHeaderLength))
        return std::nullopt;
    const auto select = parseHexNumber(frame.substr(0, 2));
    const auto address = parseHexNumber(frame.substr(2, 6));
    const auto command = parseHexNumber(frame.substr(8, 2));
    const auto length = parseHexNumber(frame.substr(10, 4));
    if (!select || !address || !command || !length)
        return std::nullopt;
    return TFrameHeader{std::uint8_t(*select), *address, std::string(frame.substr(8, 2)),
                        int(*length)};
}

TFrameData parseFrameData(std::string_view frame, std::size_t count) {
    TFrameData result;
    if (frame.size() != std::size_t(kFrameHeaderLength) + 2 * count + 2)
        return result;
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = parseHexNumber(frame.substr(std::size_t(kFrameHeaderLength) + 2 * i, 2));
        if (!value)
            return result;
        bytes[i] = std::uint8_t(*value);
    }
    const auto check = parseHexNumber(frame.substr(frame.size() - 2));
    if (!check || *check != dataXor(bytes)) {
        result.Status = TFrameDataStatus::WrongChecksum;
        return result;
    }
    result.Status = TFrameDataStatus::Ok;
    result.Bytes = std::move(bytes);
    return result;
}

bool decodeDataReply(std::string_view reply, TBlock& block) {
    block.Clear();
    if (reply.size() < 2)
        return false;
    std::uint8_t check = 0;
    int digits = 0;
    for (char c : reply.substr(0, reply.size() - 2)) {
        const int value = capitalHexValue(c);
        if (value < 0 || block.Length == kBlockSize)
            continue;
        auto& byte = block.Data[std::size_t(block.Length)];
        if (digits++ % 2 == 0) {
            byte = std::uint8_t(value << 4);
        } else {
            byte = std::uint8_t(byte + value);
            check ^= byte;
            ++block.Length;
        }
    }
    const int high = anyHexValue(reply[reply.size() - 2]);
    const int low = anyHexValue(reply[reply.size() - 1]);
    // A shorter block would pass on missing bytes as data: it is a bad reply like a wrong XOR.
    return block.Length == kBlockSize && high >= 0 && low >= 0 && check == (high << 4 | low);
}

bool isAcknowledgement(std::string_view reply) {
    return reply.size() >= 7 && reply.substr(3, 4) == "O.K.";
}

TAckState scanAcknowledgement(std::string_view received) {
    constexpr std::string_view kOk = "O.K.";
    bool open = false; // some lead k can still become an acknowledgement
    for (std::size_t lead = 0; lead <= std::size_t(kMaxAckLead); ++lead) {
        if (lead > 0 && (lead > received.size() || !isLineEnd(received[lead - 1])))
            break; // a lead holds nothing but line ends, so no longer lead can either
        const std::size_t at = lead + 3;
        const std::string_view seen = received.size() > at ? received.substr(at, 4) : "";
        if (seen == kOk)
            return TAckState::Accepted;
        open = open || (seen.size() < kOk.size() && kOk.starts_with(seen));
    }
    return open ? TAckState::Incomplete : TAckState::Refused;
}

std::size_t dataReplyLead(std::string_view received) {
    std::size_t lead = 0;
    while (lead < received.size() && anyHexValue(received[lead]) < 0)
        ++lead;
    return lead;
}

} // namespace SerUpdate
