#include "shell/DataLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace Quillon {

namespace {

const QString kSubfolder = QStringLiteral("/quillon");

bool writableByThisUser(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

} // namespace

UserFolders User_Folders() {
    return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + kSubfolder,
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + kSubfolder};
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
    if (writableByThisUser(folder))
        return generic;
    return QStringLiteral("Cannot write %1: permission denied. The folder %2 is read-only for "
                          "this user.")
        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(folder));
}

} // namespace Quillon
