/*
 * Loads, saves and describes a memory image kept in a file. The image carries no header, so its
 * size alone tells the hardware generation, and that picks the Layout with the places of firmware,
 * configuration and protection word. memoryReport cuts the image into those areas and lets one
 * helper per part write its lines to a shared stream.
 */
#include "MemoryImage.h"

#include "BootFrames.h"
#include "ConfigurationArea.h"
#include "InputFile.h"
#include "NetBootSimulator.h"
#include "Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace BootSim {

namespace {

constexpr std::uint32_t kBlock = SerUpdate::kBlockSize;
// The larger bank file, the configuration image; an area whose first bytes are all FF holds none.
constexpr std::size_t kBankImageSize = 2048;

// Where each generation keeps its firmware and configuration.
struct Layout {
    // The constants below fill these fields by position, so the order matters. Each End is the
    // first address after its area: the old firmware area, 0x004000 to 0x024000, holds 0x20000 =
    // 131072 bytes.
    const char* name;
    MemoryMap map;
    std::uint32_t firmwareFirst, firmwareEnd;
    std::uint32_t configurationFirst, configurationEnd;
    SerUpdate::ConfigurationKind kind;
};

constexpr Layout kOldLayout{"old",
                            kOldHardware,
                            0x004000,
                            0x024000,
                            0x024000,
                            0x03C000,
                            SerUpdate::ConfigurationKind::BankList};
constexpr Layout kNewLayout{"new",
                            kNewHardware,
                            0x008000,
                            0x068000,
                            0x068000,
                            0x078000,
                            SerUpdate::ConfigurationKind::BankImage};

const Layout& layoutOf(Hardware hardware) {
    return hardware == Hardware::Old ? kOldLayout : kNewLayout;
}

// An address as a person reads it: 0x and six capital hex digits.
std::string memoryAddressText(std::uint32_t address) {
    return "0x" + SerUpdate::hexNumber(address, 6);
}

bool erased(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// Joins neighbouring blocks that hold data into one line; a single byte other than FF makes its
// whole block count. Data in the blocks at 0x004000 and 0x004080 gives 0x004000..0x0040FF, 256
// bytes. The memory must be a whole number of blocks, or the last subspan would reach past its
// end.
void reportRegions(std::ostream& out, std::span<const std::uint8_t> memory) {
    bool any = false;
    for (std::uint32_t at = 0; at < memory.size();) {
        if (erased(memory.subspan(at, kBlock))) {
            at += kBlock;
            continue;
        }
        const std::uint32_t first = at;
        while (at < memory.size() && !erased(memory.subspan(at, kBlock)))
            at += kBlock;
        out << "data " << memoryAddressText(first) << ".." << memoryAddressText(at - 1) << "  "
            << at - first << " bytes\n";
        any = true;
    }
    if (!any)
        out << "data none (every byte FF)\n";
}

void reportFirmware(std::ostream& out, std::span<const std::uint8_t> area) {
    // Searching backwards, the distance from the hit to rend is the length including the hit: for
    // 12 FF 34 FF FF it is 3. FF bytes at the end of a firmware cannot be told from erased memory,
    // so they are in neither the size nor the hash.
    const auto last =
        std::find_if(area.rbegin(), area.rend(), [](std::uint8_t b) { return b != 0xFF; });
    const std::size_t size = std::size_t(area.rend() - last);
    if (size == 0) {
        out << "firmware none\n";
        return;
    }
    SerUpdate::TSha256 sha;
    sha.Update(area.first(size));
    out << "firmware " << size << " bytes  sha256 " << sha.HexDigest() << '\n';
}

void reportConfiguration(std::ostream& out, std::span<const std::uint8_t> area,
                         SerUpdate::ConfigurationKind kind) {
    // Just the first 2048 bytes decide, for both kinds, so the area must be at least that long.
    if (erased(area.first(kBankImageSize))) { // an image's reader would call it a bad checksum
        out << "configuration none\n";
        return;
    }
    const auto reading = SerUpdate::Read_Configuration(area, kind);
    switch (reading.status) {
    case SerUpdate::ConfigurationStatus::None:
        out << "configuration none\n";
        return;
    case SerUpdate::ConfigurationStatus::Invalid:
        out << "configuration invalid: " << reading.error << '\n';
        return;
    case SerUpdate::ConfigurationStatus::Present:
        out << "configuration "
            << (kind == SerUpdate::ConfigurationKind::BankList ? "bank list" : "bank image") << ", "
            << reading.bank.size() << " bytes\n";
        for (const std::string& line : reading.lines)
            out << "  " << line << '\n';
    }
}

} // namespace

std::uint32_t memorySize(Hardware hardware) {
    return layoutOf(hardware).map.Size;
}

std::optional<Hardware> hardwareOfSize(std::uint64_t size) {
    for (Hardware h : {Hardware::Old, Hardware::New})
        if (size == memorySize(h))
            return h;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> loadMemoryImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A file that does not exist is an ordinary result for the caller to handle; other
        // failures to open throw.
        if (errno == ENOENT)
            return std::nullopt;
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
    // One byte more than the larger image, so that a longer file shows up as a wrong size without
    // being read whole.
    std::vector<std::uint8_t> bytes(memorySize(Hardware::New) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    // Reading a file shorter than the buffer sets eof and fail as a matter of course, so bad alone
    // signals a read error.
    if (in.bad())
        throw std::runtime_error("cannot read " + path);
    if (!hardwareOfSize(bytes.size()))
        throw std::runtime_error(path + " holds " + std::to_string(bytes.size()) +
                                 " bytes, no memory image (262144 or 524288 bytes)");
    return bytes;
}

void saveMemoryImage(const std::string& path, std::span<const std::uint8_t> memory) {
    // Checked first because the rename would put a plain file in the place of a device or pipe.
    if (SerUpdate::existsAsNonRegular(path))
        throw std::runtime_error("cannot write " + path + ": it is not a regular file");
    if (!SerUpdate::writeFileAtomically(path, memory))
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

std::string memoryReport(std::span<const std::uint8_t> memory) {
    const auto hardware = hardwareOfSize(memory.size());
    if (!hardware)
        throw std::invalid_argument("not a memory image");
    const Layout& layout = layoutOf(*hardware);
    std::ostringstream out;
    out << "hardware " << layout.name << "  " << memory.size() << " bytes\n";
    // The most significant byte comes first: 12 34 56 78 is printed as 12345678.
    const auto word = memory.subspan(layout.map.ProtectionAddress, 4);
    out << "protection "
        << SerUpdate::hexNumber(std::uint32_t(word[0]) << 24 | std::uint32_t(word[1]) << 16 |
                                    std::uint32_t(word[2]) << 8 | word[3],
                                8)
        << " at " << memoryAddressText(layout.map.ProtectionAddress) << '\n';
    // Covers the whole memory, so the firmware, the configuration and a protection word other than
    // FFFFFFFF appear among these regions too.
    reportRegions(out, memory);
    reportFirmware(out,
                   memory.subspan(layout.firmwareFirst, layout.firmwareEnd - layout.firmwareFirst));
    reportConfiguration(out,
                        memory.subspan(layout.configurationFirst,
                                       layout.configurationEnd - layout.configurationFirst),
                        layout.kind);
    return out.str();
}

} // namespace BootSim
