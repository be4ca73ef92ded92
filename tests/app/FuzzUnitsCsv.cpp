// The units file of the production station from any bytes: it is read or refused with an exit
// code and a message, nothing else.
#include "ExitCodes.h"
#include "app/StationUnits.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        for (const Quillon::StationUnit& unit : Quillon::Units_From_Csv(text)) {
            if (unit.line < 1 || unit.id.trimmed().isEmpty())
                std::abort();
        }
    } catch (const Quillon::CommandFailure& failure) {
        if (failure.code != Quillon::kExitUsage && failure.code != Quillon::kExitFile)
            std::abort();
    }
    return 0;
}
