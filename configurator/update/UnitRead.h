#pragma once
// Reading a unit from the configurator: which updater runs with which reading options, and what
// its output says. The updaters print the unit's values as KEY=VALUE lines and one result line on
// stdout, and their batch progress on stderr.

#include "update/UBoot.h"
#include "update/UComon.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace Quillon {

// What the Read Device dialog reads, in the order of its list.
enum ReadScope : int { Read_Configuration = 0, Read_Configuration_And_Firmware = 1 };

// The exit code of an updater that a signal ended honestly (the block in flight answered, the
// port released).
inline constexpr int kExitInterruptedCode = 13;

// The unit to read: through a listed serial port (old hardware only), or at an address.
struct ReadTarget {
    std::optional<ComPortInfo> port;
    QString address;
};

// One run of an updater: the program beside the configurator and its arguments, never a command
// text to split.
struct ReadRun {
    QString program;
    QStringList arguments;
    UpdaterKind kind = UpdaterKind::Serial;
};

// The run that prints the unit's configuration (--show-config --batch): the serial updater for a
// port; for an address TCP_52816_Update for the old hardware and Ethernet_Update for the new one,
// which is first switched to its boot loader when `boot` is set (--boot).
ReadRun Show_Config_Run(const ReadTarget& target, int hardware, bool boot);

// The run that compares the unit's firmware area with the hardware's image in MASTER and writes
// nothing (--verify-only --firmware).
ReadRun Firmware_Check_Run(const ReadTarget& target, int hardware, bool boot);

// The firmware image in MASTER that the firmware check of `hardware` compares with.
QString Firmware_Check_File(int hardware);

// What a reading run printed on stdout.
struct ReadOutput {
    // Every KEY=VALUE line before the result line, in order (the key as printed).
    QList<QPair<QString, QString>> values;
    // The result line's keys and values; reason= takes the rest of the line. Empty without one.
    QMap<QString, QString> result;

    bool Has_Result() const { return !result.isEmpty(); }
};

// Reads the lines of a run's stdout. Lines that are neither KEY=VALUE nor a result line are left
// out; so is everything after the result line.
ReadOutput Parse_Read_Output(const QByteArray& output);

// The percent of a batch progress line ("firmware read-back  4096/131072 bytes   3% ..."), or
// nothing for any other line.
std::optional<int> Progress_Percent(const QString& line);

// How a run ended.
struct RunEnd {
    bool started = false;
    QString error;          // the system's reason when it did not start
    bool signalled = false; // ended by a signal, whose number exitCode then holds
    int exitCode = 0;
    bool cancelled = false; // the user stopped it
};

// The words for how a run ended, as the update dialog says them for each exit code; exit code 13
// and a run the user stopped that a signal ended are "interrupted".
QString Read_Outcome_Text(UpdaterKind kind, const RunEnd& end);

// The firmware check's result: the unit holds the image, or where it first differs.
struct FirmwareCheck {
    bool equal = false;
    QString differsAt; // "0x00412C" when not equal
};

// What a reading of a unit gave the comparison.
struct UnitReading {
    int hardware = 0; // a HardwareType: which updater read it
    ReadTarget target;
    QList<QPair<QString, QString>> values;
    std::optional<FirmwareCheck> firmware;
};

// The line that says what the firmware check found, naming the image.
QString Firmware_Check_Text(const FirmwareCheck& check, int hardware);

} // namespace Quillon
