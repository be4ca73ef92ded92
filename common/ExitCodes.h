#pragma once
// Exit codes shared by the serial flasher (both command-line forms, Linux and Windows) and the
// configurator's command-line mode. Scripts branch on them, so the values never change.
// Standard C++ only: the flasher's engine builds without Qt.

namespace Quillon {

enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 2,          // bad usage: unknown option, missing value, nothing to do
    kExitPortNotFound = 3,   // the serial port does not exist
    kExitPortPermission = 4, // this user may not open the port
    kExitPortBusy = 5,       // another program holds the port
    kExitNoAnswer = 6,       // the device does not answer
    kExitProtected = 7,      // the device is protected
    kExitFile = 8,           // a file missing, unreadable, not a regular file, empty or too large
    kExitTransfer = 9,       // a block refused after all retries, or the device lost
    kExitVerify = 10,        // the read-back differs from what was written
    kExitValueRefused = 11,  // a parameter value that the checks refuse
    kExitUnitsLeft = 12,     // the production station ended with failed or pending units
    kExitInterrupted = 13,   // ended by SIGINT, SIGTERM or SIGHUP, or its window closed before the run
};

// The short English reason for an exit code, as the result line and the README give it;
// nullptr for a code that is not in the table.
constexpr const char* exitReason(int code) {
    switch (code) {
    case kExitOk:
        return "ok";
    case kExitUsage:
        return "bad usage";
    case kExitPortNotFound:
        return "port not found";
    case kExitPortPermission:
        return "port permission denied";
    case kExitPortBusy:
        return "port busy";
    case kExitNoAnswer:
        return "no answer from the device";
    case kExitProtected:
        return "device protected";
    case kExitFile:
        return "file missing, unreadable, empty or too large";
    case kExitTransfer:
        return "transfer failed";
    case kExitVerify:
        return "verification failed";
    case kExitValueRefused:
        return "value refused";
    case kExitUnitsLeft:
        return "units failed or pending";
    case kExitInterrupted:
        return "interrupted";
    default:
        return nullptr;
    }
}

} // namespace Quillon
