// Ethernet_Update as the configurator's end-to-end test starts it: the real program through its
// test entry point, with a window that closes as soon as the run has ended.
#include "EthernetProgram.h"

int main(int argc, char* argv[]) {
    return SerUpdate::runEthernetProgram(argc, argv, true);
}
