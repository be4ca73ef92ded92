/*
 * Checks names by their characters alone and looks up folder entries regardless of case.
 */
#include "shell/FolderNames.h"

#include <QDir>
#include <QFileInfo>

namespace Quillon {

bool Is_Plain_Folder_Name(const QString& name) {
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("\\/:*?\"<>|").contains(c))
            return false;
    }
    // The name is not empty here, so back() is valid: "Job." is refused, "Job.1" passes.
    const QChar last = name.back();
    return last != QLatin1Char(' ') && last != QLatin1Char('.');
}

QString Find_In_Folder(const QString& folder, const QString& name) {
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact))
        return exact;
    // Hidden and System also list dot files and broken links, which the exists() test above
    // reports as missing.
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    // Without a match the path names nothing that exists; callers must allow for that.
    return exact;
}

} // namespace Quillon
