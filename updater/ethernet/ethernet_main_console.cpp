// Ethernet_Update.exe, the updater of the new hardware for Windows: a console program. It has no
// window, so every run is a batch run (statuses and progress on stderr, one result line on
// stdout, the exit code of the shared table), with or without --batch.

#include "CommandLineText.h"
#include "EthernetBatch.h"
#include "ExitCodes.h"
#include "FileSizeSignal.h"
#include "Interruption.h"
#include "JobDevice.h"

#include <string>
#include <vector>

using namespace SerUpdate;

int main(int argc, char* argv[]) {
    Quillon::Report_File_Size_Limit_As_Error();
    const std::vector<std::string> args(argv + 1, argv + argc);
    TEthernetOptions options = parseEthernetOptions(args);
    options.Program = Quillon::Started_Name(argv[0], kEthernetProgramName);
    return runEthernetBatch(options, udpDeviceFactory(),
                            catchInterrupts(Quillon::kExitInterrupted));
}
