// TCP_52816_Update as the configurator's end-to-end tests start it: the real program through its
// test entry point, with short pauses and a window that closes as soon as the run has ended.
#include "TcpUpdaterProgram.h"

using namespace std::chrono_literals;

int main(int argc, char* argv[]) {
    SerUpdate::TTcpProgramSettings settings;
    settings.Timing = {10ms, 10ms};
    settings.CloseWhenDone = true;
    return SerUpdate::runTcpUpdater(std::vector<std::string>(argv + 1, argv + argc), argv[0],
                                    settings);
}
