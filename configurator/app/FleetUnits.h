#pragma once
// The fleet file of --fleet: CSV read by the station's reader, a header row
// "unit,address,hardware,KEY…" and one row a converter in service: its identifier, its current
// IPv4 address, its hardware generation and the values it gets.

#include "app/StationUnits.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace Quillon {

// The two hardware generations a fleet may hold.
enum class FleetHardware { New, Old };

// One converter of the fleet.
struct FleetUnit {
    StationUnit unit; // line, identifier and values
    std::uint32_t address = 0;
    FleetHardware hardware = FleetHardware::New;
};

// True for an identifier that can name files: letters, digits, '.', '_' and '-', not starting
// with '.'.
bool Is_File_Safe_Identifier(const QString& id);

// The converters of a fleet file's text. Throws CommandFailure naming the line: exit 8 for a text
// without units; 2 for a header other than "unit,address,hardware,KEY…", what the station's units
// file refuses, an identifier that cannot name a file, an address that is not four numbers 0-255,
// a hardware other than new or old, or a repeated identifier or address; 3 for an address no
// device can have (0.0.0.0/8, multicast, reserved, broadcast).
std::vector<FleetUnit> Fleet_From_Csv(const QByteArray& text);

// The converters of the file at `path`; exit 8 also for a file that is missing or unreadable.
std::vector<FleetUnit> Read_Fleet_File(const QString& path);

} // namespace Quillon
