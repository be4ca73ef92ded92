#pragma once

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
    QString Path_Program;
    QString Path_Master;
    QString Path_Projects;
    QString Path_Language;

    QString Name_Project;
    QString Path_Project; // empty while no configuration is open
    QString Path_ParGen;

    QString Last_IP_Address = kDefaultIpAddress;
    QString Name_Language = kDefaultLanguage;

    bool En_Internet = false;
    bool En_Update = false;
    bool En_Jump_Field_Tables = false;
    bool En_Double_Click_Auto_Size = false;

    int Update_Option = 0; // 0 firmware + configuration, 1 firmware, 2 configuration
    bool Update_Read_Back = false;

    QString SW_Title;
    QString SW_Code;
    QString SW_Desc;
};

// The one instance of the program.
ProgramState& State();

// Puts the state back to what it holds before start-up (for tests).
void Reset_State();

// Sets Path_Program and the three folders below it.
void Set_Program_Folder(const QString& programFolder);

// Creates MASTER, PROJECTS and LANGUAGE when missing (one level, failures not reported).
void Create_Program_Folders();

// Path_ParGen := Path_Project + "/ParGen.xml", empty while no configuration is open.
void Set_Files();

// True when a configuration is open.
inline bool Is_Project_Open() {
    return !State().Path_Project.isEmpty();
}

} // namespace Quillon
