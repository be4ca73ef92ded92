#pragma once
// The one table of both hardware generations: where each keeps its firmware, its configuration,
// its protection word and its check word, which protection words let it be written, the form of
// its configuration and the ports its boot loader and application listen on. Standard C++ only.

#include "ConfigurationArea.h"
#include "DeviceFamily.h"

#include <cstdint>
#include <vector>

namespace SerUpdate {

// A device memory area: first and last byte address.
struct TMemoryArea {
    std::uint32_t First;
    std::uint32_t Last;
    // Bytes in the area.
    constexpr std::uint32_t Size() const { return Last - First + 1; }
};
// Where the firmware file goes.
inline constexpr TMemoryArea kFirmwareArea{0x004000, 0x023FFF};
// Where the bank list goes.
inline constexpr TMemoryArea kConfigurationArea{0x024000, 0x03BFFF};
// Block whose first four bytes are the protection word.
inline constexpr std::uint32_t kProtectionAddress = 0x03F000;
// Memory of the new hardware: all of it, the firmware area, the configuration area and the block
// that holds the protection word.
inline constexpr TMemoryArea kNewDeviceMemory{0x00000, 0x7FFFF};
inline constexpr TMemoryArea kNewFirmwareArea{0x08000, 0x67FFF};
inline constexpr TMemoryArea kNewConfigurationArea{0x68000, 0x77FFF};
inline constexpr std::uint32_t kNewProtectionAddress = 0x78000;
// Where the new hardware keeps the firmware's check word (CRC-32 and length, 8 bytes).
inline constexpr std::uint32_t kNewCheckWordAddress = 0x78100;

// The area an operation is for: the firmware or the configuration (Ope_Bank_Type 1 or 2).
enum class TBankType { Firmware = 1, Configuration = 2 };

// Protection word the old hardware carries when it may be updated (besides 0).
inline constexpr std::uint32_t kDeviceProtectionMarker = 0x52816A5A;

// One hardware generation.
struct THardware {
    TMemoryArea Firmware;
    TMemoryArea Configuration;
    std::uint32_t ProtectionAddress;
    // Protection words that pass besides 0.
    std::vector<std::uint32_t> Protections;
    ConfigurationKind Kind;
    // Where the firmware's check word is kept; 0: the generation keeps none.
    std::uint32_t CheckWordAddress = 0;
    std::uint16_t BootPort = Quillon::kBootPort;
    std::uint16_t ApplicationPort = Quillon::kApplicationPort;
};
// The old hardware (serial port and TCP): bank.bin in the configuration area.
THardware oldHardware();
// The new hardware (UDP): bank_k.bin in the configuration area, the family's protection value.
THardware newHardware();

} // namespace SerUpdate
