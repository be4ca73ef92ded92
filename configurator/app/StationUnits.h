#pragma once
// The units file of the production station: CSV (RFC 4180, UTF-8, LF or CRLF), a header row
// "unit,KEY,KEY…" and one row a unit with its identifier and values.

#include "app/ImportBankCommand.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

namespace Quillon {

// One record of a CSV text and the line it starts on (1 for the first).
struct CsvRow {
    int line = 0;
    QStringList cells;
};

// Splits CSV text into records: cells separated by commas, records by LF or CRLF, a cell in
// double quotes may hold commas, line ends and doubled quotes. Lines with nothing on them are
// left out. Throws CommandFailure (exit 2) naming the line of a quote out of place, a quoted
// cell that never ends or bytes that are not UTF-8.
std::vector<CsvRow> Parse_Csv(const QByteArray& text);

// One unit: its line in the file, its identifier and the values it sets (an empty cell sets
// nothing), in the header's order.
struct StationUnit {
    int line = 0;
    QString id;
    QList<QPair<QString, QString>> settings;
};

// The units of a units file's text. Throws CommandFailure naming the line: exit 8 for a text
// without units, 2 for a header that does not start with "unit", an unknown or repeated key, a
// row with another number of cells than the header, or a unit identifier that is empty, repeated
// or holds a control character.
std::vector<StationUnit> Units_From_Csv(const QByteArray& text);

// The same for records already split (the fleet file's, its own columns taken out).
std::vector<StationUnit> Units_From_Rows(const std::vector<CsvRow>& rows);

// The largest units file read (a line of thousands of units is a fraction of it).
inline constexpr qsizetype kUnitsFileLimit = 16 * 1024 * 1024;

// The text of a CSV file of units (`what` names it in messages); exit 8 for a file that is
// missing, unreadable, not a regular file (a FIFO, a device) or larger than kUnitsFileLimit.
QByteArray Read_Csv_File(const QString& path, const QString& what);

// The units of the file at `path`; exit 8 also for a file that is missing, unreadable, not a
// regular file (a FIFO, a device) or larger than kUnitsFileLimit. An identifier holding a control
// character is exit 2, naming its line.
std::vector<StationUnit> Read_Units_File(const QString& path);

} // namespace Quillon
