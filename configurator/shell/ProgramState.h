#pragma once

#include "shell/DataLocations.h"

#include <QString>

namespace Quillon {

inline const QString kSwCode = QStringLiteral("DU52816");
inline const QString kSwDesc = QStringLiteral("Ethernet / DeviceNet Slave - Converter");
inline const QString kSwTitle =
    QStringLiteral("Varnholt - Configurator DU52816 - Ethernet / DeviceNet Slave ");
inline const QString kDefaultIpAddress = QStringLiteral("192.168.0.88");
inline const QString kDefaultLanguage = QStringLiteral("English");
// Executables carry no suffix on Linux; the names beside the configurator add this.
inline const QString kExecutableSuffix = QString();

// The state every window of the configurator shares. Folders never end with a separator.
struct ProgramState {
    DataMode Data_Mode = DataMode::Portable;
    QString Path_Program;
    QString Path_Master; // the user's firmware folder
    QString Path_Projects;
    QString Path_Language;         // always beside the programs
    QString Path_Settings;         // the folder of Quillon.xml
    QString Path_Data;             // the folder of MASTER, PROJECTS and Ethernet_Update.xml
    QString Path_Installed_Master; // firmware delivered with the programs; empty when portable

    QString Name_Project;
    QString Path_Project; // empty while no configuration is open

    QString Last_IP_Address = kDefaultIpAddress;
    QString Name_Language = kDefaultLanguage;

    bool En_Internet = false;
    bool En_Update = false;
    bool En_Jump_Field_Tables = false;
    bool En_Double_Click_Auto_Size = false;

    int Update_Option = 0; // the update dialog's operation (UpdateOperation, update/UBoot.h)
    bool Update_Read_Back = false;

    QString SW_Title;
    QString SW_Code;
    QString SW_Desc;
};

// The one instance of the program.
ProgramState& State();

// Puts the state back to what it holds before start-up (for tests).
void Reset_State();

// Sets Path_Program and every folder of the program from the one choice of
// Choose_Data_Locations: all below the program folder when it is portable, the user's XDG
// folders when it is installed.
void Set_Program_Folder(const QString& programFolder,
                        const UserFolders& userFolders = User_Folders());

// Creates the folders the program writes into when missing: MASTER, PROJECTS and LANGUAGE one
// level below a portable program folder; the settings folder, MASTER and PROJECTS with any
// missing levels when installed. Failures are not reported.
void Create_Program_Folders();

// The firmware image `name` ("sim52816.sim"): in the user's MASTER when it is there, else in the
// MASTER delivered beside the installed programs when it is there, else the user's path.
QString Firmware_File(const QString& name);

// True when a configuration is open.
inline bool Is_Project_Open() {
    return !State().Path_Project.isEmpty();
}

} // namespace Quillon
