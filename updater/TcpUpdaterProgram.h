#pragma once
// TCP_52816_Update on Linux: the batch run without a display, or the serial flasher's window
// over a TCP link.

#include "TFUpdate.h"
#include "TcpTransport.h"

#include <optional>

#include <string>
#include <vector>

namespace SerUpdate {

// What a test changes in a run of the program.
struct TTcpProgramSettings {
    TSequenceTiming Timing;
    // Shortens the network limits when set (the reply limit; the connect limit is Connect).
    std::optional<std::chrono::milliseconds> ReplyLimit;
    TTcpLimits Tcp;
    // Close the window as soon as the sequence has returned.
    bool CloseWhenDone = false;
};

// Runs the program for args (without the program name); the exit code. argv0 names it to Qt.
int runTcpUpdater(const std::vector<std::string>& args, char* argv0,
                  const TTcpProgramSettings& settings = {});

} // namespace SerUpdate
