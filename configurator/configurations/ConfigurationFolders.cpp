/*
 * Keeps configurations as folders below Path_Projects and the open one as Name_Project and
 * Path_Project in the shared ProgramState. Creating or opening a configuration sets both fields
 * together. The readers of the name and the bin folder go by Path_Project, so an empty
 * Path_Project means that none is open. The list is read from disk at each call.
 */
#include "configurations/ConfigurationFolders.h"

#include "shell/FolderNames.h"
#include "shell/ProgramState.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace Quillon {

namespace {

// Changes only a to z, whatever the locale: "Line1" becomes "LINE1", while an accented small
// letter stays as it is.
QString asciiUpper(const QString& text) {
    QString upper = text;
    for (QChar& c : upper) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return upper;
}

bool existsInAnyCase(const QString& folder, const QString& name) {
    return QFileInfo::exists(Find_In_Folder(folder, name));
}

} // namespace

NewConfigurationResult Create_Configuration(const QString& name) {
    if (name.isEmpty())
        return NewConfigurationResult::EmptyName;
    ProgramState& s = State();
    // The name becomes a path and a command-line argument of the updaters: only a plain folder
    // name that every platform accepts is taken.
    if (!Is_Plain_Folder_Name(name))
        return NewConfigurationResult::CannotCreate;
    // With a folder "Line1" present, "LINE1" is refused even on a file system that would keep the
    // two apart.
    if (existsInAnyCase(s.Path_Projects, name))
        return NewConfigurationResult::AlreadyExists;
    const QString folder = s.Path_Projects + QLatin1Char('/') + name;
    // PROJECTS is made at start; one that could not be made then (a read-only data folder) is
    // tried again, and a refusal is a matter of permission, not of the name.
    const bool installed = s.Data_Mode == DataMode::Installed;
    // errno is read straight after the failed creation; a call placed in between could overwrite
    // it.
    if (!QDir(s.Path_Projects).exists() &&
        !(installed ? Make_Private_Path(s.Path_Projects) : QDir().mkdir(s.Path_Projects)))
        return errno == EACCES || errno == EPERM || errno == EROFS
                   ? NewConfigurationResult::NotPermitted
                   : NewConfigurationResult::CannotCreate;
    if (!QDir().mkdir(folder)) {
        // mkdir reports no cause, so the parent is examined afterwards: not writable means
        // permission, anything else is a plain refusal.
        return QFileInfo(s.Path_Projects).isWritable() ? NewConfigurationResult::CannotCreate
                                                       : NewConfigurationResult::NotPermitted;
    }
    QDir().mkpath(Bin_Folder_Of(folder));
    // Set only once the folder exists, so a failure above leaves the previously open configuration
    // open.
    s.Name_Project = name;
    s.Path_Project = folder;
    return NewConfigurationResult::Created;
}

QString Not_Permitted_Text() {
    return QStringLiteral("The configuration cannot be created: permission denied. The folder %1 "
                          "is read-only for this user.")
        .arg(QDir::toNativeSeparators(Nearest_Existing_Folder(State().Path_Projects)));
}

QStringList Load_Existing_Configuration() {
    QStringList names =
        QDir(State().Path_Projects).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    names.sort(Qt::CaseInsensitive);
    return names;
}

int Search_Open_Conf(const QStringList& list, const QString& snc) {
    const QString wanted = asciiUpper(snc);
    for (int i = 0; i < list.size(); ++i) {
        if (asciiUpper(list[i]) == wanted)
            return i;
    }
    return -1;
}

QString Current_Configuration_Name() {
    const ProgramState& s = State();
    if (s.Path_Project.isEmpty())
        return QString();
    // Drops Path_Projects and the slash after it: with "/d/P" (4 characters), mid(5) of
    // "/d/P/Line1" gives "Line1".
    return s.Path_Project.mid(s.Path_Projects.size() + 1);
}

QString Bin_Folder_Of(const QString& folder) {
    return folder + QStringLiteral("/bin");
}

QString Bin_Folder() {
    return Bin_Folder_Of(State().Path_Project);
}

void Open_Configuration(const QString& name) {
    ProgramState& s = State();
    s.Name_Project = name;
    s.Path_Project = name.isEmpty() ? QString() : s.Path_Projects + QLatin1Char('/') + name;
}

} // namespace Quillon
