#pragma once
// Facts of the converter family that both programs need. Standard C++ only.

#include <cstdint>

// The version each updater shows (its window and --version); a macro so that the texts around
// it stay literals.
#define QUILLON_UPDATER_VERSION "1.200"
#define QUILLON_ETHERNET_UPDATER_VERSION "1.000"

namespace Quillon {

// The protection value the device family keeps at its protection address, as the Ethernet job
// file names it.
inline constexpr const char* kDeviceFamilyProtection = "0x5A3";

// The boot loader's port on the network: TCP on the old hardware, UDP on the new.
inline constexpr std::uint16_t kBootPort = 2007;
// The application's port on the new hardware, where command 09 asks for the boot loader.
inline constexpr std::uint16_t kApplicationPort = 10000;
// The job file the configurator writes for Ethernet_Update in the data folder, and reads it from.
inline constexpr const char* kEthernetJobFileName = "Ethernet_Update.xml";

} // namespace Quillon
