#pragma once
// The Linux program Ethernet_Update: the batch run without a display, else the window.

namespace SerUpdate {

// Runs the program for its command line; the exit code. With closeWhenDone the window closes
// itself once the run has ended (a test build of the program passes it; the shipped one never).
int runEthernetProgram(int argc, char* argv[], bool closeWhenDone);

} // namespace SerUpdate
