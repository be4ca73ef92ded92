#include "Program.h"

#include "CommandLine.h"
#include "ExitCodes.h"
#include "FileSizeSignal.h"
#include "Interruption.h"

#include <cstdio>
#include <optional>

namespace SerUpdate {

int runConsoleProgram(const std::vector<std::string>& args, const TProgramSetup& setup) {
    Quillon::Report_File_Size_Limit_As_Error();
    if (!isNamedForm(args)) {
        std::fprintf(stderr, "Ser_52816_Update: this program takes named options only\n\n%s",
                     usageText().c_str());
        return Quillon::kExitUsage;
    }
    const TNamedOptions named = parseNamedOptions(args);
    if (const std::optional<int> code =
            answerWithoutDevice(named, setup.Engine.DeviceFolder, setup.SysFolder))
        return *code;
    TEngineSettings engine = setup.Engine;
    engine.Stop = catchInterrupts(Quillon::kExitInterrupted);
    return runBatch(named, engine);
}

} // namespace SerUpdate
