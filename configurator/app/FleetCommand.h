#pragma once
// The fleet: --fleet FLEET.csv --record RECORD.jsonl [--firmware-new FILE] [--firmware-old FILE]
// [--parallel N] [--canary K] [--max-failures F] [--boot] [--verify] [--keep-config | --config
// FOLDER]. Converters in service updated over the network, several at once, each with its own
// values, a record line for every unit (see docs/fleet-update.md).

#include "app/FleetRun.h"

#include <QStringList>
#include <optional>
#include <ostream>

namespace Quillon {

// What a fleet run takes from outside its command line; the program passes the defaults, tests
// short pauses.
struct FleetSetup {
    FleetTiming Timing;
    // Whether the live view redraws lines in place; nothing: whether stderr is a terminal.
    std::optional<bool> Terminal;
};

// True when the arguments (without the program name) ask for the fleet.
bool Is_Fleet_Command(const QStringList& arguments);

// The fleet's part of --help.
QString Fleet_Usage(const QString& program);

// Runs the fleet: messages and the live view on `err`, the summary line on `out`. SIGINT,
// SIGTERM and SIGHUP let the blocks in flight get their answers and record the interrupted units.
// Returns 0 when every unit is ok, 12 with failed or pending units; before anything is sent 2
// (bad usage, a bad fleet file), 3 (an address no device can have), 8 (a file missing, empty or
// too large, a record that cannot be appended or is in use) or 11 (a refused value, a hardware
// mismatch).
int Run_Fleet(const QStringList& arguments, const FleetSetup& setup, std::ostream& out,
              std::ostream& err);

} // namespace Quillon
