#pragma once

#include "SerialPorts.h"

#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Quillon {

// Splits a dotted address text into four trimmed part texts. True when there are at least three
// dots and each part is a whole decimal number from 0 to 255; on failure the parts found before
// the failing step are set and the others keep their texts.
bool Split_IP_Address(const QString& text, std::array<QString, 4>& parts);

// The folder where serial devices live unless a caller says otherwise.
inline const QString kDeviceFolder = QStringLiteral("/dev");

// The highest COM number that has a device of its own (common/SerialPorts.h has the table).
inline constexpr int kHighestComPort = kComPortCount;

// The device file name of COM port `number` (COM33 = ttyUSB0); nothing for other numbers.
std::optional<QString> Com_Device_Name(int number);

// The folder where the kernel describes its devices unless a caller says otherwise.
inline const QString kSysfsRoot = QStringLiteral("/sys");

// What probing a COM port's device found.
using PortProbe = PortAccess;

// Tries to open the device at `devicePath` as the updater will and gives the failure's errno, or
// 0 when it is a character device that opened and no other program holds its lock. Closes it at
// once.
int Open_Port_Probe(const QString& devicePath);

// The user's runtime folder ($XDG_RUNTIME_DIR), below which running simulators announce their
// terminals; empty when the session has none.
QString Runtime_Folder();

// Where the COM ports and the simulators' terminals are looked for and how each is probed; tests
// replace all four.
struct PortSource {
    QString deviceFolder = kDeviceFolder;
    QString sysfsRoot = kSysfsRoot;
    std::function<int(const QString& devicePath)> probe = &Open_Port_Probe;
    QString runtimeFolder = Runtime_Folder();
};

// What an errno of opening a port means for the COM port list.
PortProbe Port_Probe_From_Error(int error);

// Probes COM port `number` of `source`.
PortProbe Probe_COM_Port(int number, const PortSource& source = {});

// A present COM port, or a running simulator's terminal, as the update dialog lists it.
struct ComPortInfo {
    int number = 0;
    QString devicePath; // the device in the source's device folder, e.g. /dev/ttyUSB0
    QString product;    // a USB adapter's product name, empty when unknown
    QString serial;     // a USB adapter's serial number, empty when unknown
    PortProbe access = PortProbe::Free; // never Absent
    int simulator = 0; // n of the entry SIMn (devicePath its terminal), 0 for a COM port
};

// The product name and serial number of the USB device behind the tty `name` (such as ttyUSB0),
// read from the sysfs below `sysfsRoot`; both empty for a device that is not on USB.
std::pair<QString, QString> Usb_Adapter_Details(const QString& sysfsRoot, const QString& name);

// The terminals of the running simulators announced below the source's runtime folder, by
// number; then the COM ports present (free, not permitted or busy), ascending, with their devices
// and USB details.
std::vector<ComPortInfo> List_COM_Port_Details(const PortSource& source = {});

// Probes a listed port again: a COM port by its number, a simulator's terminal by its path.
PortProbe Probe_Port(const ComPortInfo& port, const PortSource& source = {});

// The numbers of the COM ports present (free, not permitted or busy), ascending, as decimal texts
// (simulators left out).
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
    pid_t pid = 0;      // the started process, 0 when none
    QString error;      // the system's reason when the program could not be started
    int exitCode = 0;   // Ended: the program's exit code, when no signal ended it
    int exitSignal = 0; // Ended: the signal that ended the program, 0 when it exited
};

// Starts `NomeSW` directly (never through a shell) with the arguments of `Parameter` split by
// Split_Command_Line, in `workingFolder` (the current folder when empty), and waits until it ends
// or `limit` passes. While it waits, the application's windows keep painting but take no input:
// input made during the wait is dropped, not delivered afterwards. `tipo` (start hidden) has no
// meaning on this platform.
ProgramStart Start_Program(const QString& NomeSW, const QString& Parameter, bool tipo,
                           std::chrono::milliseconds limit = kStartProgramLimit,
                           const QString& workingFolder = QString());

} // namespace Quillon
