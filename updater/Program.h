#pragma once
// The flasher program behind its main(): the shipped programs pass the default setup, test
// programs (tests/support) their own pauses and folders. Nothing here reads the environment.

#include "BatchRun.h"

#include <string>
#include <vector>

namespace SerUpdate {

// What a run takes from outside its command line.
struct TProgramSetup {
    // Pauses, reply limits and the folder "\\.\COMn" names map into.
    TEngineSettings Engine;
    // Folder --list-ports reads USB facts from.
    std::string SysFolder = "/sys";
    // No person watches: the window closes itself when the sequence has returned, prints the
    // final statuses on stdout ("INIT=…", "FIRMWARE=…", "PROJECT=…") and errors go to stderr
    // instead of a message box.
    bool Unattended = false;
};

// The console program (Windows) started as `argv0`: named options only, every run a batch run;
// the exit code.
int runConsoleProgram(const char* argv0, const std::vector<std::string>& args,
                      const TProgramSetup& setup);

// The Linux program with its window; the exit code. Defined in the window library.
int runWindowProgram(int argc, char* argv[], const TProgramSetup& setup);

} // namespace SerUpdate
