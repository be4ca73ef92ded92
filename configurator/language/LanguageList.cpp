/*
 * Supplies the language page of the options dialog with its data: the language files on offer, the
 * arithmetic that spreads them over pages of slots, flag pictures and caption texts. Captions are
 * assembled from rows of the current language table, so they change once another language is
 * loaded. Pages and slots count from 1, list positions from 0.
 */
#include "language/LanguageList.h"

#include "language/LangTable.h"
#include "shell/FolderNames.h"
#include "shell/ProgramState.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace Quillon {

namespace {

bool isOfferedLanguageFile(const QFileInfo& info) {
    return info.isFile() && info.isReadable() &&
           info.fileName().endsWith(QStringLiteral(".lng"), Qt::CaseInsensitive);
}

bool lessIgnoringCase(const QString& a, const QString& b) {
    const int order = a.compare(b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b; // names differing in case only keep a fixed order
}

// Puts the saved language name back however the loading ends.
class NameLanguageKeeper {
public:
    // Load_Language replaces Name_Language with the default when the file is missing, so the name
    // is saved before loading and restored by the destructor, also on an exception.
    NameLanguageKeeper() : saved_(State().Name_Language) {}
    ~NameLanguageKeeper() { State().Name_Language = saved_; }
    NameLanguageKeeper(const NameLanguageKeeper&) = delete;
    NameLanguageKeeper& operator=(const NameLanguageKeeper&) = delete;

private:
    QString saved_;
};

} // namespace

QStringList List_Language_Files(const QString& folder) {
    QStringList names;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        if (isOfferedLanguageFile(info))
            names.append(info.fileName());
    }
    std::sort(names.begin(), names.end(), lessIgnoringCase);
    return names;
}

QString Language_Name(const QString& fileName) {
    // "german.lng" gives "german"; the minimum keeps chopped within its valid range for names
    // shorter than four characters.
    return fileName.chopped(std::min<qsizetype>(4, fileName.size()));
}

int Lang_Page_Count(int languages) {
    // Rounds up: 7 languages give (7 + 5) / 6 = 2 pages.
    return languages <= 0 ? 0 : (languages + kLangSlotsPerPage - 1) / kLangSlotsPerPage;
}

int Lang_Slots_In_Use(int languages, int page) {
    const int fromPosition = kLangSlotsPerPage * (page - 1);
    // With 8 languages, page 2 fills 8 - 6 = 2 slots; page 3 would give -4, which becomes 0.
    return std::clamp(languages - fromPosition, 0, kLangSlotsPerPage);
}

int Lang_List_Position(int page, int slot) {
    // Slot 1 of page 2 is position 6.
    return kLangSlotsPerPage * (page - 1) + slot - 1;
}

QString Flag_Path(const QString& folder, const QString& language) {
    for (const QString& name :
         {language + QStringLiteral(".bmp"), QStringLiteral("DefaultFlag.bmp")}) {
        const QString path = Find_In_Folder(folder, name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString Page_Label_Text(int page, int pages) {
    return Lang(305) + QString::number(page) + Lang(306) + QString::number(pages);
}

QString Selected_Language_Text(const QString& language) {
    return Lang(304) + language;
}

QString Change_Language_Question(const QString& from, const QString& to) {
    // The three rows are fragments around the two names and supply any spacing themselves; nothing
    // is added between the parts.
    return Lang(316) + from + Lang(317) + to + Lang(318);
}

void Load_Language_Keeping_Name(const QString& language) {
    // Must be created before the name is changed, since it saves the name it finds.
    const NameLanguageKeeper keeper;
    State().Name_Language = language;
    Load_Language();
}

} // namespace Quillon
