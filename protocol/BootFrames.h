#pragma once
// Frames of the device's boot loader: ASCII text with capital hexadecimal numbers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace SerUpdate {

// Data bytes carried by every block.
inline constexpr int kBlockSize = 128;
// Length of a request's header: selector (2 digits), address (6), command (2), length (4).
inline constexpr int kFrameHeaderLength = 14;
// Characters of the request that a reply over UDP repeats at its start: selector, address and
// command.
inline constexpr std::size_t kReplyPrefixLength = 10;
// Length of a read request frame (header and carriage return).
inline constexpr int kReadFrameLength = 15;
// Length of a write request frame carrying a full block.
inline constexpr int kWriteFrameLength = 2 * kBlockSize + 17;
// Characters that make a data reply complete: 256 data digits and 2 checksum digits.
inline constexpr int kDataReplyLength = 2 * kBlockSize + 2;
// Most characters taken from the port for one data reply.
inline constexpr int kMaxDataReplyLength = 321;
// Most characters taken from the port for one acknowledgement.
inline constexpr int kMaxAckLength = 256;

// Frame commands.
inline constexpr std::string_view kWriteCommand = "02";
inline constexpr std::string_view kReadCommand = "03";
inline constexpr std::string_view kEraseCommand = "04";
inline constexpr std::string_view kGoToBootCommand = "09";
inline constexpr std::string_view kGoToApplicationCommand = "0A";
inline constexpr std::string_view kCheckWordCommand = "0B";

// The device's answers to a write, an erase, a check word and a start: characters 4 to 7 are
// "O.K.", or they are not.
inline constexpr std::string_view kAcknowledgementReply = "\r\n>O.K.\r\n";
inline constexpr std::string_view kErrorReply = "\r\n>ERR\r\n";

// One block of device memory; Length counts the bytes decoded from a reply.
struct TBlock {
    std::array<std::uint8_t, kBlockSize> Data{};
    int Length = 0;
    // Zero data, length 0.
    void Clear() {
        Data.fill(0);
        Length = 0;
    }
};

// A byte as two capital hex digits (a frame's command field).
std::string commandText(std::uint8_t value);
// The last `digits` hex digits of value, most significant first: a fixed-width field.
std::string hexNumber(std::uint32_t value, int digits, bool lowerCase = false);
// The value of a fixed-width field of 1 to 8 capital hex digits; nothing for any other text.
std::optional<std::uint32_t> parseHexNumber(std::string_view field);
// The XOR of the bytes: the check of a block frame and of a data reply.
std::uint8_t dataXor(std::span<const std::uint8_t> data);
// Request header and end for a read: selector, address, command, length, carriage return.
std::string buildCommandFrame(std::uint8_t memorySelect, std::uint32_t address,
                              std::string_view command, int length);
// Write frame: header, the data as hex digits, their XOR as two hex digits, carriage return.
std::string buildBlockFrame(std::uint8_t memorySelect, std::uint32_t address,
                            std::string_view command, std::span<const std::uint8_t> data);
// The device's data reply: the bytes as hex digits, then their XOR as two hex digits, in capital
// letters or (a device's fault) small ones; no line end.
std::string buildDataReply(std::span<const std::uint8_t> data, bool lowerCase = false);

// The fields of a request's header.
struct TFrameHeader {
    std::uint8_t MemorySelect = 0;
    std::uint32_t Address = 0;
    std::string Command;
    int Length = 0;
};
// The header at the start of a request frame (taken without its carriage return); nothing when
// the frame is shorter than a header or a field is not capital hex digits.
std::optional<TFrameHeader> parseFrameHeader(std::string_view frame);

// How the data part of a request frame reads.
enum class TFrameDataStatus {
    Ok,
    Malformed,     // not exactly the header, the data digits and the XOR, or a data digit wrong
    WrongChecksum, // the XOR digits are not capital hex digits or not the XOR of the data
};
struct TFrameData {
    TFrameDataStatus Status = TFrameDataStatus::Malformed;
    std::vector<std::uint8_t> Bytes; // the data, when Ok
};
// The count data bytes of a request frame (taken without its carriage return) after its header,
// in capital hex digits and followed by their XOR, as the device reads them.
TFrameData parseFrameData(std::string_view frame, std::size_t count);

// Decodes a data reply into block (cleared first); true when it decodes to a whole block and its
// last two characters (either case) hold the XOR of the decoded bytes. Characters of the data
// part that are not capital hex digits (small letters too) are skipped.
bool decodeDataReply(std::string_view reply, TBlock& block);
// True when characters 4 to 7 of an acknowledgement are "O.K.".
bool isAcknowledgement(std::string_view reply);

// Carriage returns and line feeds of the previous reply that may come before an acknowledgement
// once the previous one was taken at its seventh character.
inline constexpr int kMaxAckLead = 2;
// How far the characters received for an acknowledgement decide it.
enum class TAckState { Incomplete, Accepted, Refused };
// Accepted when, after k carriage returns or line feeds (k from 0 to kMaxAckLead), "O.K." stands
// at characters k + 4 to k + 7; Refused as soon as no k can still give that; Incomplete else.
TAckState scanAcknowledgement(std::string_view received);
// Characters at the start of received that cannot begin a data reply (not a hex digit of either
// case): leftovers of the previous reply.
std::size_t dataReplyLead(std::string_view received);

} // namespace SerUpdate
