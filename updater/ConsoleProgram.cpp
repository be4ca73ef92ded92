#include "Program.h"

#include "CommandLine.h"
#include "CommandLineText.h"
#include "ExitCodes.h"
#include "FileSizeSignal.h"
#include "Interruption.h"

#include <cstdio>
#include <optional>

namespace SerUpdate {

int runConsoleProgram(const char* argv0, const std::vector<std::string>& args,
                      const TProgramSetup& setup) {
    Quillon::Report_File_Size_Limit_As_Error();
    const std::string program = Quillon::Started_Name(argv0, kProgramName);
    if (!isNamedForm(args)) {
        std::fprintf(stderr, "%s: this program takes named options only\n\n%s", program.c_str(),
                     usageText(program).c_str());
        return Quillon::kExitUsage;
    }
    const TNamedOptions named = parseNamedOptions(args);
    if (const std::optional<int> code =
            answerWithoutDevice(named, program, setup.Engine.DeviceFolder, setup.SysFolder))
        return *code;
    TEngineSettings engine = setup.Engine;
    engine.Stop = catchInterrupts(Quillon::kExitInterrupted);
    return runBatch(named, engine);
}

} // namespace SerUpdate
