#include "Crc32.h"

#include "InputFile.h"

#include <array>

namespace SerUpdate {

namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

} // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    crc = ~crc;
    for (std::uint8_t byte : bytes)
        crc = kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool crc32OfFile(const std::string& path, std::uint32_t& crc, std::uint64_t& length) {
    TInputFileStatus status;
    std::uint64_t size = 0;
    const TFilePtr file = openRegularFile(path, size, status);
    if (!file)
        return false;
    crc = 0;
    length = 0;
    std::array<std::uint8_t, 4096> chunk;
    while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get())) {
        crc = crc32(std::span(chunk.data(), got), crc);
        length += got;
    }
    return !std::ferror(file.get());
}

} // namespace SerUpdate
