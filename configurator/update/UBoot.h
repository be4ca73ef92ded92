#pragma once

#include "DeviceFamily.h"
#include "shell/XmlDocument.h"
#include "update/UComon.h"

#include <QString>
#include <QTime>
#include <chrono>

namespace Quillon {

// The updaters that stand beside the configurator.
inline const QString kSerialUpdater = QStringLiteral("Ser_52816_Update");
inline const QString kTcpUpdater = QStringLiteral("TCP_52816_Update");
inline const QString kEthernetUpdater = QStringLiteral("Ethernet_Update");

// The job file of Ethernet_Update, in the program folder.
inline const QString kJobFileName = QString::fromLatin1(Quillon::kEthernetJobFileName);

// The protection value the device family keeps at Address_Protection.
inline const QString kProtectionValue = QString::fromLatin1(kDeviceFamilyProtection);

// The firmware images in MASTER: the old hardware's (serial and TCP updater) and the new one's.
inline const QString kFirmwareImage = QStringLiteral("sim52816.sim");
inline const QString kNewFirmwareImage = QStringLiteral("sim52816K.sim");

// The device's boot loader port, on the TCP updater's command line and in the job file.
inline const QString kBootPortText = QString::number(Quillon::kBootPort);

// What to write and whether to read it back, as the dialog offers it.
// The update dialog's layout and job: the serial update or the Ethernet update.
enum UpdateForm : int { Form_Serial = 0, Form_Ethernet = 1 };

// The update operations, in the order of the dialog's list (Update_Option).
enum UpdateOperation : int {
    Operation_Firmware_And_Configuration = 0,
    Operation_Firmware = 1,
    Operation_Configuration = 2
};

struct UpdateChoice {
    int operation = Operation_Firmware_And_Configuration; // an UpdateOperation
    bool readBack = false;
};

// `text` followed by the four operation tokens ("FW ", "FR ", "PW ", "PR " or "NO ", each with
// its space); an operation outside 0 to 2 adds none.
QString Update_Options(const QString& text, UpdateChoice choice);

// The full path of an updater beside the configurator.
QString Updater_Path(const QString& name);

// The serial updater's parameter text for a port such as "COM3": \\.\COM3, the tokens, the
// quoted firmware image and the quoted bin folder with its trailing separator. Throws
// QuillonError when a folder holds a double quote, which the updater could not read back.
QString Serial_Parameter_Text(const QString& comPort, UpdateChoice choice);

// The port as the serial updater's first argument: \\.\COMn for a COM port, the terminal's
// path for a simulator (the updater opens a path as it is).
QString Updater_Port_Argument(const ComPortInfo& port);

// The serial updater's parameter text for the port `port` lists.
QString Serial_Parameter_Text(const ComPortInfo& port, UpdateChoice choice);

// TCP_52816_Update's parameter text: the address, 2007, the tokens, the quoted firmware image and
// the quoted bank list. Throws QuillonError like Serial_Parameter_Text.
QString Tcp_Parameter_Text(const QString& address, UpdateChoice choice);

// The hardware type stored as Select_Device in the open configuration's parameter file;
// kUpdateJobHardwareWithoutFile (old) when the file or the key is missing, the text is not a
// number, or the file cannot be read.
int Type_Hardware();

// Empties `doc` and builds the job file of Ethernet_Update in it for the device at `address`.
void Build_Job_Document(XmlDocument& doc, const QString& address, UpdateChoice choice);

// Builds the job file in `doc` and replaces Ethernet_Update.xml in the data folder (Path_Data:
// the program folder when portable) with it atomically. Throws QuillonError when it cannot be
// written.
void Compile_XML_Parameter(XmlDocument& doc, const QString& address, UpdateChoice choice);

// The program a job starts, its parameter text and the folder it starts in (empty: the
// configurator's own current folder).
struct UpdateLaunch {
    QString program;
    QString parameter;
    QString workingFolder;
};

// The serial job: records the choice in Update_Option and Update_Read_Back and names the serial
// updater with its parameter text.
UpdateLaunch Serial_Update_Job(const QString& comPort, UpdateChoice choice);
// The same for a listed port, a COM port or a simulator's terminal.
UpdateLaunch Serial_Update_Job(const ComPortInfo& port, UpdateChoice choice);

// The Ethernet job once the device answered: for old hardware records the address and the choice
// and names TCP_52816_Update; for new hardware writes the job file through `doc` and names
// Ethernet_Update, started in the data folder where its job file lies, recording nothing.
UpdateLaunch Ethernet_Update_Job(const QString& address, UpdateChoice choice, XmlDocument& doc);

// A COM port's entry in the update dialog's list: the COM name, the device path, for a USB
// adapter its product name and serial number, and a mark when this user cannot use it now.
// For example "COM33  /dev/ttyUSB0  FT232R USB UART  A1B2C3  (busy)"; a simulator's terminal
// is "SIM1  /dev/pts/4  simulated converter".
QString Com_Port_Entry(const ComPortInfo& port);

// Why a serial update through `port` cannot start, for a message box: the group to join and the
// command that joins it, or the port being in use; empty for a free port.
QString Port_Refusal_Text(const ComPortInfo& port);

// The command that lets the current user open serial ports, from the next login on.
inline const QString kJoinDialoutCommand = QStringLiteral("sudo usermod -aG dialout $USER");

// Which updater a job started: the exit codes' reasons differ a little between them.
enum class UpdaterKind { Serial, Ethernet };

// The words for an updater's exit code: the reason of 0 and 3 to 10 (for the Ethernet updaters
// 0, 3 and 6 to 10, with their own words for 3 and 8), "ended with code N" for other codes.
QString Exit_Code_Text(UpdaterKind kind, int code);

// How an updater's run ended, in the words of the status line: the reason of exit codes 0 and 3
// to 10 (for the Ethernet updaters 0, 3 and 6 to 10, with their own words for 3 and 8), "ended
// with code N" for other codes; a program ended by a signal counts as code 128 + the signal, as a
// shell says; one that is still running after `limit` says so. Empty when the program never
// started.
QString Update_Outcome_Text(UpdaterKind kind, const ProgramStart& start,
                            std::chrono::milliseconds limit);

// The dialog's status line: "Last update 14:32: " and the outcome.
QString Last_Update_Line(QTime time, const QString& outcome);

} // namespace Quillon
