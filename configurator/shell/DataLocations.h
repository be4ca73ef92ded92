#pragma once

#include <QString>

namespace Quillon {

// How the configurator keeps its data: beside the programs (a portable program folder), or in
// the user's own folders (a program folder installed for the whole system).
enum class DataMode { Portable, Installed };

// The name of the marker file that makes a program folder an installed one.
inline const QString kInstalledMarker = QStringLiteral("installed");

// Where the configurator reads and writes, decided once at start. Folders carry no trailing
// separator.
struct DataLocations {
    DataMode mode = DataMode::Portable;
    QString programFolder;   // the executables and LANGUAGE
    QString settingsFolder;  // Quillon.xml
    QString dataFolder;      // MASTER, PROJECTS and the job file of the Ethernet updater
    QString installedMaster; // firmware delivered with the programs; empty when portable
};

// The user's folders below which an installed configurator keeps its data ($XDG_CONFIG_HOME
// and $XDG_DATA_HOME, each with "/quillon").
struct UserFolders {
    QString config;
    QString data;
};

// The XDG folders of this user: $XDG_CONFIG_HOME and $XDG_DATA_HOME when they hold absolute
// paths, ~/.config and ~/.local/share otherwise (a relative value is ignored, as the XDG base
// directory rules require).
UserFolders User_Folders();

// Creates `folder` and every missing folder above it, each for this user alone (0700): the
// user's data is nobody else's. True when it exists afterwards.
bool Make_Private_Path(const QString& folder);

// The nearest folder at or above `path` that exists: the one that refuses a write below it.
QString Nearest_Existing_Folder(const QString& path);

// Installed when `programFolder` holds the marker file `installed` or this user may not write
// it; portable otherwise. Root may write anywhere, so the marker alone keeps its data out of a
// system folder.
DataMode Data_Mode_Of(const QString& programFolder);

// The locations for a configurator started from `programFolder`: everything in that folder when
// portable, the user's folders when installed.
DataLocations Choose_Data_Locations(const QString& programFolder,
                                    const UserFolders& user = User_Folders());

// A file system failure explained for the user: "permission denied" and the folder when the
// folder refuses this user, else the system's reason. `path` is the file or folder written.
QString Write_Failure_Text(const QString& path, const QString& reason);

} // namespace Quillon
