// Ser_52816_Update.exe as the tests run it under Wine: the shipped console program with the setup
// of UpdaterTestSetup.h.
#include "UpdaterTestSetup.h"

int main(int argc, char* argv[]) {
    return SerUpdate::runConsoleProgram(argv[0], std::vector<std::string>(argv + 1, argv + argc),
                                        UpdaterTestProgram::setupFromEnvironment());
}
