#pragma once
// quillon-simulator behind main: serves the simulated converter as the command line asks until
// SIGINT or SIGTERM, or dumps a memory image.

#include <string>
#include <vector>

namespace BootSim {

// Runs the program started as `program` with `args` (without its name); the serial simulator
// announces itself below `runtimeFolder` (none when empty). Returns the exit code.
int runSimulatorProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::string& runtimeFolder);

} // namespace BootSim
