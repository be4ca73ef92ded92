// Ser_52816_Update.exe, the flasher for Windows: a console program that takes the named options
// only. It has no window, so every run is a batch run (progress on stderr, one result line on
// stdout, the exit code of the shared table), with or without --batch.
//
// Test mode: with SER52816_TEST_MODE=1 the fixed pauses of the sequence are 10 ms and the reply
// limits short, as in the Linux program.

#include "BatchRun.h"
#include "CommandLine.h"
#include "ExitCodes.h"
#include "FileSizeSignal.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace SerUpdate;
using namespace std::chrono_literals;

namespace {

bool testMode() {
    const char* value = std::getenv("SER52816_TEST_MODE");
    return value && std::string(value) == "1";
}

TEngineSettings engineSettings(const TNamedOptions& options) {
    TEngineSettings settings;
    if (testMode()) {
        settings.Timing = {10ms, 10ms, 10ms};
        settings.Limits.AckSilence = 300ms;
        settings.Limits.DataReply = 200ms;
    }
    settings.Limits.MaxTries = options.Tries;
    return settings;
}

} // namespace

int main(int argc, char* argv[]) {
    Quillon::Report_File_Size_Limit_As_Error();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!isNamedForm(args)) {
        std::fprintf(stderr, "Ser_52816_Update: this program takes named options only\n\n%s",
                     usageText().c_str());
        return Quillon::kExitUsage;
    }
    const TNamedOptions named = parseNamedOptions(args);
    if (const std::optional<int> code = answerWithoutDevice(named, "/dev", "/sys"))
        return *code;
    return runBatch(named, engineSettings(named));
}
