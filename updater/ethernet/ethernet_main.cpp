// Ethernet_Update: runs the job file the configurator wrote into its working folder (or the one
// --job names), with a window, or without one in batch mode (see --help).
#include "EthernetProgram.h"

int main(int argc, char* argv[]) {
    return SerUpdate::runEthernetProgram(argc, argv, false);
}
