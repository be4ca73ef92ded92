#pragma once

#include <QString>
#include <QStringList>

namespace Quillon {

inline constexpr int kLangTableRows = 670;

// "Error! %1 holds a control character": a parameter value that XML cannot carry.
inline constexpr int kControlCharacterRow = 630;

// The texts of every caption, hint and message, by row number.
extern QStringList Lang_Table;
extern int Lang_Table_Size;

// Row `row` of the table, or a blank when the table is not filled that far.
QString Lang(int row);

// Empties the table and fills it with the built-in texts, kLangTableRows rows.
void Load_Default_Lang();

// Applies every valid entry line of the file to the table. A file that cannot be read or is
// larger than kMaxLangFileBytes changes nothing.
void Load_Lang_File(const QString& path);

// Builds the table for Name_Language: the built-in texts, then the language's file; when that
// file is missing, Name_Language becomes "English" and English.lng is applied if present.
void Load_Language();

// The language file of `language` in Path_Language, its name compared without regard to case.
QString Lang_File_Path(const QString& language);

// The whole built-in table in the language-file format, one "STR<n> = ¶text¶" line per row.
QString Builtin_Language_File_Text();

} // namespace Quillon
