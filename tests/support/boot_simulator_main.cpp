// boot_simulator: runs the simulated boot loader on a pseudo-terminal for manual runs of the
// updater. Prints the pty slave path, then answers until standard input ends.
// Usage: boot_simulator [--pace BITS_PER_SECOND] [--protection WORD_HEX]

#include "BootSimulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    BootSim::BootSimulator sim;
    sim.Start();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--pace") == 0)
            sim.SetPacing(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--protection") == 0)
            sim.SetProtectionWord(std::uint32_t(std::strtoul(argv[i + 1], nullptr, 16)));
    }
    std::printf("%s\n", sim.SlavePath().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::printf("frames received: %zu\n", sim.FrameCount());
    return 0;
}
