#pragma once
// The production station: --station CONFIG_FOLDER --units UNITS.csv --ports PORT[,PORT...]
// --firmware FILE --record RECORD.jsonl [--verify] [--retries N] [--wait-removal]. Many units at
// once, one thread a port, each unit with its own values, a record line for every unit.

#include "app/StationPort.h"

#include <QStringList>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>

namespace Quillon {

// What a station run takes from outside its command line; the program passes the defaults,
// tests short pauses and their own folders.
struct StationSetup {
    // The name the program was started by, for its usage and messages.
    QString Program = QStringLiteral("Quillon_Ethernet_DeviceNetSlave");
    StationTiming Timing;
    // Whether the operator's view redraws lines in place; nothing: whether stderr is a terminal.
    std::optional<bool> Terminal;
};

// True when the arguments (without the program name) ask for the station.
bool Is_Station_Command(const QStringList& arguments);

// The station's part of --help for the program started as `program`.
QString Station_Usage(const QString& program);
// The station's options, for the suggestion an unknown one gets.
std::span<const std::string_view> Station_Option_Names();

// Runs the station: messages and the operator's view on `err`, the summary line on `out`.
// SIGINT, SIGTERM and SIGHUP let the blocks in flight finish and record the interrupted units as
// failed. Returns 0 when every unit is ok, 12 with failed or pending units; before anything is
// flashed 2 (bad usage, an unknown key, a repeated unit, a wrong number of cells), 5 (another
// station holds the record), 8 (a file missing, empty or not a regular file, a record that
// cannot be appended) or 11 (a refused value, new hardware).
int Run_Station(const QStringList& arguments, const StationSetup& setup, std::ostream& out,
                std::ostream& err);

} // namespace Quillon
