// Ethernet_Update: runs the job file the configurator wrote into its working folder (or the one
// --job names), with a window, or without one in batch mode (see --help).
#include "EthernetProgram.h"
#include "FileSizeSignal.h"

int main(int argc, char* argv[]) {
    Quillon::Report_File_Size_Limit_As_Error();
    return SerUpdate::runEthernetProgram(argc, argv, false);
}
