#pragma once

#include <QString>
#include <QStringList>

namespace Quillon {

// Language slots on one page of the options dialog.
inline constexpr int kLangSlotsPerPage = 6;

// The file names of the language files in `folder` ("*.lng" without regard to case), sorted
// without regard to case. Only regular files the user may read are offered: directories and
// links to directories are not.
QStringList List_Language_Files(const QString& folder);

// The language a file names: its file name without the last four characters.
QString Language_Name(const QString& fileName);

// The number of pages for `languages` languages (0 when there are none).
int Lang_Page_Count(int languages);

// The number of slots page `page` (from 1) fills, 0 to 6.
int Lang_Slots_In_Use(int languages, int page);

// The list position shown by slot `slot` (1 to 6) of page `page` (from 1).
int Lang_List_Position(int page, int slot);

// The flag picture of `language` in `folder`, else DefaultFlag.bmp, else empty when neither
// exists (names compared without regard to case).
QString Flag_Path(const QString& folder, const QString& language);

// "Page n / m" in the table's language (rows 305 and 306).
QString Page_Label_Text(int page, int pages);

// "Selected Language : name" in the table's language (row 304).
QString Selected_Language_Text(const QString& language);

// The question before changing from `from` to `to` (rows 316 to 318).
QString Change_Language_Question(const QString& from, const QString& to);

// Builds the language table for `language` while keeping Name_Language: the program keeps its
// saved language until the user confirms the options.
void Load_Language_Keeping_Name(const QString& language);

} // namespace Quillon
