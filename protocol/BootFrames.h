#pragma once
// Frames of the device's boot loader: ASCII text with capital hexadecimal numbers.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace SerUpdate {

// Data bytes carried by every block.
inline constexpr int kBlockSize = 128;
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
// Request header and end for a read: selector, address, command, length, carriage return.
std::string buildCommandFrame(std::uint8_t memorySelect, std::uint32_t address,
                              std::string_view command, int length);
// Write frame: header, the data as hex digits, their XOR as two hex digits, carriage return.
std::string buildBlockFrame(std::uint8_t memorySelect, std::uint32_t address,
                            std::string_view command, std::span<const std::uint8_t> data);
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
