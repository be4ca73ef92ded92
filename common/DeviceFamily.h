#pragma once
// Facts of the converter family that both programs need. Standard C++ only.

namespace Quillon {

// The protection value the device family keeps at its protection address, as the Ethernet job
// file names it.
inline constexpr const char* kDeviceFamilyProtection = "0x5A3";

} // namespace Quillon
