// Ser_52816_Update as the tests run it: the shipped program with the setup of UpdaterTestSetup.h.
#include "UpdaterTestSetup.h"

int main(int argc, char* argv[]) {
    return SerUpdate::runWindowProgram(argc, argv, UpdaterTestProgram::setupFromEnvironment());
}
