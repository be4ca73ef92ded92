// The fleet file from any bytes: it is read or refused with an exit code and a message, and every
// unit it reads has an identifier that can name a file and an address a device can have.
#include "ExitCodes.h"
#include "NetAddress.h"
#include "app/FleetUnits.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        for (const Quillon::FleetUnit& unit : Quillon::Fleet_From_Csv(text)) {
            if (!Quillon::Is_File_Safe_Identifier(unit.unit.id) ||
                SerUpdate::isUnusableDeviceAddress(unit.address))
                std::abort();
        }
    } catch (const Quillon::CommandFailure& failure) {
        if (failure.code != Quillon::kExitUsage && failure.code != Quillon::kExitFile &&
            failure.code != Quillon::kExitPortNotFound)
            std::abort();
    }
    return 0;
}
