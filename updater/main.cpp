// Ser_52816_Update: writes the firmware and the bank list into the converter over a serial port.
// Two command-line forms: named options (see --help) and the configurator's positional form.

#include "Program.h"

int main(int argc, char* argv[]) {
    const SerUpdate::TProgramSetup shipped; // the shipped pauses, limits and folders
    return SerUpdate::runWindowProgram(argc, argv, shipped);
}
