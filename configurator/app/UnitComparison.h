#pragma once
// A unit's values beside the open configuration's: one row per Set Communication field, what
// differs, and the two ways to keep the unit's values (into the open configuration, or as a new
// one by --import-bank's rules).

#include "configurations/ParameterTable.h"
#include "update/UnitRead.h"

#include <QList>
#include <QMap>
#include <QString>

namespace Quillon {

// The values the unit's bytes hold, by key, as parameter-file texts: every parameter line the
// updater printed but Select_Device, which no bank file holds. A new-hardware image holds the
// gateway tick by what it holds in the gateway's place (255.255.255.255 while off), so the tick
// is on exactly when a gateway was printed, unless a line gives it.
QMap<QString, QString> Unit_Held_Values(const UnitReading& reading);

// One row of the comparison: a Set Communication caption and the values of its keys.
struct ComparisonRow {
    int captionRow = 0;    // the caption's row of the language table
    QStringList keys;      // the parameters it shows
    bool stored = false;   // the unit holds at least one of them
    bool differs = false;  // one the unit holds differs from the configuration's
    QString unit;          // the unit's value as shown, empty when not stored
    QString configuration; // the configuration's, as Set Communication shows it
};

// The rows for the values `held` and the configuration's `shown` texts (as Set Communication
// shows them): lists by their item texts, addresses whole, the gateway's tick as a box.
QList<ComparisonRow> Compare_Unit(const QMap<QString, QString>& held, const ParameterTexts& shown);

// How many rows differ.
int Count_Differences(const QList<ComparisonRow>& rows);

// "The unit matches this configuration", "1 value differs" or "N values differ".
QString Comparison_Summary(int differences);

// The open configuration's values as Set Communication shows them. Throws CommandFailure for a
// parameter file that is not well-formed.
ParameterTexts Open_Configuration_Texts();

// Puts the values `held` into the open configuration's ParGen.xml over its own, checked as
// Set Communication's OK checks them. Throws CommandFailure (the dialog's message) for a value the
// checks refuse and QuillonError when the file cannot be written; nothing is written then.
void Take_Unit_Values(const QMap<QString, QString>& held);

// Writes the configuration `name` below PROJECTS from the reading, as --import-bank makes one
// from the unit's bank file; the open configuration stays open. Throws CommandFailure: a name
// New Configuration refuses (its message), an existing configuration, a value the checks refuse.
// Returns the parameter file written.
QString Save_Unit_As_Configuration(const QString& name, const UnitReading& reading);

} // namespace Quillon
