/*
 * Keeps the single shared state and derives its folders from one choice of data locations.
 * Set_Program_Folder has to run first, since Create_Program_Folders and Firmware_File only read
 * the paths it stores. Reset_State clears those paths too, so they must then be set again.
 */
#include "shell/ProgramState.h"

#include <QDir>
#include <QFileInfo>

namespace Quillon {

ProgramState& State() {
    static ProgramState state;
    return state;
}

void Reset_State() {
    // Assigns into the same object, so references obtained from State() stay valid.
    State() = ProgramState{};
}

void Set_Program_Folder(const QString& programFolder, const UserFolders& userFolders) {
    const DataLocations where = Choose_Data_Locations(programFolder, userFolders);
    ProgramState& s = State();
    s.Data_Mode = where.mode;
    s.Path_Program = where.programFolder;
    s.Path_Settings = where.settingsFolder;
    s.Path_Data = where.dataFolder;
    s.Path_Installed_Master = where.installedMaster;
    s.Path_Master = s.Path_Data + QStringLiteral("/MASTER");
    s.Path_Projects = s.Path_Data + QStringLiteral("/PROJECTS");
    s.Path_Language = s.Path_Program + QStringLiteral("/LANGUAGE");
}

void Create_Program_Folders() {
    const ProgramState& s = State();
    if (s.Data_Mode == DataMode::Portable) {
        for (const QString& folder : {s.Path_Master, s.Path_Projects, s.Path_Language}) {
            // mkdir makes one level only, so the program folder itself must already exist.
            if (!QDir(folder).exists())
                QDir().mkdir(folder);
        }
        return;
    }
    for (const QString& folder : {s.Path_Settings, s.Path_Master, s.Path_Projects})
        Make_Private_Path(folder);
}

QString Firmware_File(const QString& name) {
    const ProgramState& s = State();
    const QString own = s.Path_Master + QLatin1Char('/') + name;
    // With no delivered firmware the user's path is returned even if the file is missing.
    if (s.Path_Installed_Master.isEmpty() || QFileInfo::exists(own))
        return own;
    const QString delivered = s.Path_Installed_Master + QLatin1Char('/') + name;
    // A file in the user's folder hides the delivered one of the same name.
    return QFileInfo::exists(delivered) ? delivered : own;
}

} // namespace Quillon
