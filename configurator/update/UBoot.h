#pragma once

#include "shell/XmlDocument.h"

#include <QString>

namespace Quillon {

// The updaters that stand beside the configurator.
inline const QString kSerialUpdater = QStringLiteral("Ser_52816_Update");
inline const QString kTcpUpdater = QStringLiteral("TCP_52816_Update");
inline const QString kEthernetUpdater = QStringLiteral("Ethernet_Update");

// The job file of Ethernet_Update, in the program folder.
inline const QString kJobFileName = QStringLiteral("Ethernet_Update.xml");

// The protection value the device family keeps at Address_Protection.
inline const QString kProtectionValue = QStringLiteral("0x5A3");

// The device's boot loader port, on the TCP updater's command line and in the job file.
inline const QString kBootPort = QStringLiteral("2007");

// What to write and whether to read it back, as the dialog offers it.
struct UpdateChoice {
    int operation = 0; // 0 firmware + configuration, 1 firmware, 2 configuration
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

// TCP_52816_Update's parameter text: the address, 2007, the tokens, the quoted firmware image and
// the quoted bank list. Throws QuillonError like Serial_Parameter_Text.
QString Tcp_Parameter_Text(const QString& address, UpdateChoice choice);

// The hardware type stored as Select_Device in the open configuration's parameter file; 0 when
// the file or the key is missing, the text is not a number, or the file cannot be read.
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

// The Ethernet job once the device answered: for old hardware records the address and the choice
// and names TCP_52816_Update; for new hardware writes the job file through `doc` and names
// Ethernet_Update, started in the data folder where its job file lies, recording nothing.
UpdateLaunch Ethernet_Update_Job(const QString& address, UpdateChoice choice, XmlDocument& doc);

} // namespace Quillon
