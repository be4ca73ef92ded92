// TCP_52816_Update: writes the firmware and the bank list into the converter (old hardware) over
// TCP. Two command-line forms: named options (a first argument starting with "-", see --help)
// and the configurator's positional form. --help, --version and --batch need no display.

#include "FileSizeSignal.h"
#include "TcpUpdaterProgram.h"

int main(int argc, char* argv[]) {
    Quillon::Report_File_Size_Limit_As_Error();
    return SerUpdate::runTcpUpdater(std::vector<std::string>(argv + 1, argv + argc), argv[0]);
}
