// quillon-simulator: the simulated converter for trying the updaters without hardware.
#include "CommandLineText.h"
#include "SimulatorProgram.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // The user's runtime folder, where the configurator looks for running simulators.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return BootSim::runSimulatorProgram(Quillon::Started_Name(argv[0], "quillon-simulator"),
                                        std::vector<std::string>(argv + 1, argv + argc),
                                        runtime ? runtime : "");
}
