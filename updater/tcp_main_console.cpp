// TCP_52816_Update.exe, for Windows: a console program without a window. Both command-line forms
// run as a batch run (progress on stderr, one result line on stdout, the shared exit codes).

#include "CommandLineText.h"
#include "ExitCodes.h"
#include "FileSizeSignal.h"
#include "Interruption.h"
#include "TcpUpdate.h"

#include <string>
#include <vector>

using namespace SerUpdate;

int main(int argc, char* argv[]) {
    Quillon::Report_File_Size_Limit_As_Error();
    const TTcpOptions options =
        parseTcpCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const std::optional<int> code =
            answerTcpWithoutDevice(options, Quillon::Started_Name(argv[0], kTcpProgramName)))
        return *code;
    TEngineSettings engine = tcpEngineSettings(options);
    engine.Stop = catchInterrupts(Quillon::kExitInterrupted);
    return runBatch(options.Named, engine);
}
