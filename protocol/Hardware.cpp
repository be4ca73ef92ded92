#include "Hardware.h"

#include <cstdlib>

namespace SerUpdate {

THardware oldHardware() {
    return {kFirmwareArea, kConfigurationArea, kProtectionAddress, {kDeviceProtectionMarker},
            ConfigurationKind::BankList};
}

THardware newHardware() {
    return {kNewFirmwareArea,
            kNewConfigurationArea,
            kNewProtectionAddress,
            {std::uint32_t(std::strtoul(Quillon::kDeviceFamilyProtection, nullptr, 16))},
            ConfigurationKind::BankImage,
            kNewCheckWordAddress};
}

} // namespace SerUpdate
