#pragma once
// The setup the flasher's test programs pass to the program: with SER52816_TEST_MODE=1 short
// pauses (10 ms) and reply limits, no person watching (the window closes itself and prints the
// final statuses), and the folders SER52816_DEVICE_FOLDER ("\\.\COMn" names and --list-ports) and
// SER52816_SYS_FOLDER (USB facts) in place of /dev and /sys when set. These variables belong to
// the test programs only; the shipped ones never read them.

#include "Program.h"

#include <cstdlib>
#include <string>

namespace UpdaterTestProgram {

inline std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline SerUpdate::TProgramSetup setupFromEnvironment() {
    using namespace std::chrono_literals;
    SerUpdate::TProgramSetup setup;
    if (environment("SER52816_TEST_MODE") != "1")
        return setup;
    setup.Engine.Timing = {10ms, 10ms};
    setup.Engine.Limits.AckSilence = 300ms;
    setup.Engine.Limits.DataReply = 200ms;
    setup.Unattended = true;
    if (const std::string devices = environment("SER52816_DEVICE_FOLDER"); !devices.empty())
        setup.Engine.DeviceFolder = devices;
    if (const std::string sys = environment("SER52816_SYS_FOLDER"); !sys.empty())
        setup.SysFolder = sys;
    return setup;
}

} // namespace UpdaterTestProgram
