#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <optional>
#include <sys/types.h>

namespace Quillon {

// Splits a dotted address text into four trimmed part texts. True when there are at least three
// dots and each part is a whole decimal number from 0 to 255; on failure the parts found before
// the failing step are set and the others keep their texts.
bool Split_IP_Address(const QString& text, std::array<QString, 4>& parts);

// The folder where serial devices live unless a caller says otherwise.
inline const QString kDeviceFolder = QStringLiteral("/dev");

// The highest COM number that has a device of its own.
inline constexpr int kHighestComPort = 96;

// The device file name of COM port `number`: COM1..32 = ttyS0..31, COM33..64 = ttyUSB0..31,
// COM65..96 = ttyACM0..31; nothing for other numbers.
std::optional<QString> Com_Device_Name(int number);

// What probing a COM port's device found.
enum class PortProbe { Absent, Free, Busy };

// Opens the port's device without waiting for modem lines and closes it at once. Busy when the
// open fails for lack of rights or because the device is in exclusive use, or when another
// program holds its lock; Absent for every other failure.
PortProbe Probe_COM_Port(int number, const QString& deviceFolder = kDeviceFolder);

// The numbers of the COM ports present (free or busy), ascending, as decimal texts.
QStringList List_COM_Ports(const QString& deviceFolder = kDeviceFolder);

// Splits a parameter text as the updaters read their command line: blanks separate arguments,
// a double-quoted stretch belongs to one argument and its quotes are removed, a backslash is an
// ordinary character.
QStringList Split_Command_Line(const QString& text);

// How long Start_Program waits for the started program.
inline constexpr std::chrono::milliseconds kStartProgramLimit{150000};

// How a started program was left.
enum class StartOutcome {
    NotStarted,  // the program is missing or cannot be run; `error` says why
    Ended,       // it ended within the time limit
    StillRunning // the time limit passed; it runs on and is reaped when it ends
};

// The result of Start_Program.
struct ProgramStart {
    StartOutcome outcome = StartOutcome::NotStarted;
    pid_t pid = 0; // the started process, 0 when none
    QString error; // the system's reason when the program could not be started
};

// Starts `NomeSW` directly (never through a shell) with the arguments of `Parameter` split by
// Split_Command_Line, in `workingFolder` (the current folder when empty), and waits without
// processing window messages until it ends or `limit` passes. `tipo` (start hidden) has no
// meaning for programs on this platform.
ProgramStart Start_Program(const QString& NomeSW, const QString& Parameter, bool tipo,
                           std::chrono::milliseconds limit = kStartProgramLimit,
                           const QString& workingFolder = QString());

} // namespace Quillon
