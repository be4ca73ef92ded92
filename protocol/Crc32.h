#pragma once
// CRC-32 of IEEE 802.3 (the one zlib's crc32 computes), for the check word of an image.
// Standard C++ only.

#include <cstdint>
#include <span>
#include <string>

namespace SerUpdate {

// Continues crc over bytes; start with 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
// CRC-32 and length of a regular file's bytes; false when it cannot be read.
bool crc32OfFile(const std::string& path, std::uint32_t& crc, std::uint64_t& length);

} // namespace SerUpdate
