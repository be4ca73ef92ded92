// Ser_52816_Update.exe, the flasher for Windows: a console program that takes the named options
// only. It has no window, so every run is a batch run (progress on stderr, one result line on
// stdout, the exit code of the shared table), with or without --batch.

#include "Program.h"

int main(int argc, char* argv[]) {
    const SerUpdate::TProgramSetup shipped; // the shipped pauses, limits and folders
    const std::vector<std::string> args(argv + 1, argv + argc);
    return SerUpdate::runConsoleProgram(argv[0], args, shipped);
}
