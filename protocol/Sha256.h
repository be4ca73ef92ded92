#pragma once
// SHA-256 of bytes and of files, for the flasher's log record. Standard C++ only.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace SerUpdate {

// Incremental SHA-256.
class TSha256 {
public:
    TSha256();
    // Adds bytes to the message.
    void Update(std::span<const std::uint8_t> bytes);
    // The digest of everything added, as 64 small hex digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void block(const std::uint8_t* data);
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

// SHA-256 of a regular file as hex digits; empty when it is not one or cannot be read.
std::string sha256OfFile(const std::string& path);

} // namespace SerUpdate
