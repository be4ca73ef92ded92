/*
 * Turns the text of a fleet file into checked units, or throws a CommandFailure at the first fault
 * found, so a caller gets the complete list or nothing. Each row is split: the address and
 * hardware cells are parsed here, while the identifier and value cells go through the station's
 * reader. The two halves are then joined again by index, and only after that are identifiers and
 * repeated addresses checked.
 */
#include "app/FleetUnits.h"

#include "ExitCodes.h"
#include "NetAddress.h"

#include <QSet>

namespace Quillon {

namespace {

const QStringList kFleetColumns = {QStringLiteral("unit"), QStringLiteral("address"),
                                   QStringLiteral("hardware")};

CommandFailure badLine(int code, int line, const QString& what) {
    return {code, QStringLiteral("fleet file line %1: %2").arg(line).arg(what)};
}

std::uint32_t addressOf(const CsvRow& row) {
    const QString text = row.cells[1].trimmed();
    const auto address = SerUpdate::parseIPv4Address(text.toStdString());
    if (!address)
        throw badLine(kExitUsage, row.line,
                      QStringLiteral("\"%1\" is not an IPv4 address (four numbers 0-255 with dots)")
                          .arg(text));
    if (SerUpdate::isUnusableDeviceAddress(*address))
        throw badLine(kExitPortNotFound, row.line,
                      QStringLiteral("%1 is an address no device can have").arg(text));
    return *address;
}

// Case and surrounding spaces are ignored, so " NEW " counts as new, but a refusal quotes the cell
// as it was written.
FleetHardware hardwareOf(const CsvRow& row) {
    const QString text = row.cells[2].trimmed().toLower();
    if (text == QStringLiteral("new"))
        return FleetHardware::New;
    if (text == QStringLiteral("old"))
        return FleetHardware::Old;
    throw badLine(kExitUsage, row.line,
                  QStringLiteral("hardware is new or old, not \"%1\"").arg(row.cells[2]));
}

} // namespace

bool Is_File_Safe_Identifier(const QString& id) {
    if (id.isEmpty() || id.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : id) {
        // QChar counts letters and digits of every script, so without the ASCII test an identifier
        // such as "é1" would pass.
        const bool ascii = c.unicode() < 128;
        if (!ascii || !(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') ||
                        c == QLatin1Char('-')))
            return false;
    }
    return true;
}

std::vector<FleetUnit> Fleet_From_Csv(const QByteArray& text) {
    std::vector<CsvRow> rows = Parse_Csv(text);
    if (rows.size() < 2)
        throw CommandFailure{kExitFile, QStringLiteral("the fleet file holds no units")};
    // The first three names must match exactly, in this order and case; this also ensures that the
    // header has the three cells used below.
    if (rows.front().cells.mid(0, 3) != kFleetColumns)
        throw badLine(kExitUsage, rows.front().line,
                      QStringLiteral("the header must start with \"unit,address,hardware\""));
    // The station's reader takes the rest: the identifier and the values.
    std::vector<CsvRow> units;
    std::vector<FleetUnit> fleet;
    for (CsvRow& row : rows) {
        // addressOf and hardwareOf index cells 1 and 2 unchecked, so a short row has to be refused
        // before they run.
        if (row.cells.size() < 3)
            throw badLine(kExitUsage, row.line,
                          QStringLiteral("%1 cells where the header has %2")
                              .arg(row.cells.size())
                              .arg(rows.front().cells.size()));
        if (&row != &rows.front())
            fleet.push_back({{}, addressOf(row), hardwareOf(row)});
        // The header goes along so that its keys stay above their values:
        // "unit,address,hardware,KEY" becomes "unit,KEY". A row of exactly three cells leaves just
        // its identifier.
        units.push_back({row.line, QStringList{row.cells[0]} + row.cells.mid(3)});
    }
    const std::vector<StationUnit> read = Units_From_Rows(units);
    QSet<std::uint32_t> addresses;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        // Joining by index relies on Units_From_Rows returning one unit for each row below the
        // header, in the same order.
        fleet[i].unit = read[i];
        const StationUnit& unit = read[i];
        if (!Is_File_Safe_Identifier(unit.id))
            throw badLine(kExitUsage, unit.line,
                          QStringLiteral("the unit identifier \"%1\" names files: letters, digits, "
                                         "'.', '_' and '-' only, not starting with '.'")
                              .arg(unit.id));
        // Parsed numbers are compared, not the cells' text, so spaces around an address cannot
        // hide a repeat.
        if (addresses.contains(fleet[i].address))
            throw badLine(kExitUsage, unit.line,
                          QStringLiteral("the address %1 appears twice")
                              .arg(QString::fromStdString(
                                  SerUpdate::addressText(fleet[i].address))));
        addresses.insert(fleet[i].address);
    }
    return fleet;
}

std::vector<FleetUnit> Read_Fleet_File(const QString& path) {
    return Fleet_From_Csv(Read_Csv_File(path, QStringLiteral("fleet file")));
}

} // namespace Quillon
