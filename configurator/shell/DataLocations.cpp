/*
 * Decides where data is kept and explains failed writes. Choose_Data_Locations gets the mode from
 * Data_Mode_Of, then fills in either the program folder or the user's folders. Nothing here is
 * cached: each call looks at the file system or the environment again.
 */
#include "shell/DataLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillon {

namespace {

const QString kSubfolder = QStringLiteral("/quillon");

bool writableByThisUser(const QString& folder) {
    // Creating a file in a folder needs both write and search permission, so both are asked for.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

} // namespace

UserFolders User_Folders() {
    const auto base = [](const char* variable, const QString& fallback) {
        const QString value = qEnvironmentVariable(variable);
        // An unset variable reads as an empty string, which is not absolute, so it takes the
        // fallback. A value of "/srv/cfg/" becomes "/srv/cfg", and "/quillon" is added below.
        return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QDir::homePath() + fallback;
    };
    return {base("XDG_CONFIG_HOME", QStringLiteral("/.config")) + kSubfolder,
            base("XDG_DATA_HOME", QStringLiteral("/.local/share")) + kSubfolder};
}

bool Make_Private_Path(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QString path;
    for (const QString& part : clean.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        // A folder that already exists is accepted and keeps its permissions. A plain file of that
        // name also reports EEXIST, which is why the final isDir test decides.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

QString Nearest_Existing_Folder(const QString& path) {
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        // The root is its own parent; without this test the loop could run for ever.
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

DataMode Data_Mode_Of(const QString& programFolder) {
    if (QFileInfo::exists(programFolder + QLatin1Char('/') + kInstalledMarker))
        return DataMode::Installed;
    return writableByThisUser(programFolder) ? DataMode::Portable : DataMode::Installed;
}

DataLocations Choose_Data_Locations(const QString& programFolder, const UserFolders& user) {
    DataLocations where;
    where.programFolder = QDir::cleanPath(programFolder);
    where.mode = Data_Mode_Of(where.programFolder);
    // Returns with installedMaster still empty, which marks that there is no separate delivered
    // firmware.
    if (where.mode == DataMode::Portable) {
        where.settingsFolder = where.dataFolder = where.programFolder;
        return where;
    }
    where.settingsFolder = QDir::cleanPath(user.config);
    where.dataFolder = QDir::cleanPath(user.data);
    where.installedMaster = where.programFolder + QStringLiteral("/MASTER");
    return where;
}

QString Write_Failure_Text(const QString& path, const QString& reason) {
    const QString generic =
        QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason);
    if (path.isEmpty())
        return generic;
    // The nearest folder that exists is the one that refused.
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return generic;
        folder = parent;
    }
    // The folder accepts writes, so permission is not the cause; a full disk, for example, keeps
    // the system's own reason.
    if (writableByThisUser(folder))
        return generic;
    return QStringLiteral("Cannot write %1: permission denied. The folder %2 is read-only for "
                          "this user.")
        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(folder));
}

} // namespace Quillon
