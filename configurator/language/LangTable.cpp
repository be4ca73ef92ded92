#include "language/LangTable.h"

#include "language/BuiltinTexts.h"
#include "language/LangFile.h"
#include "shell/Files.h"
#include "shell/FolderNames.h"
#include "shell/ProgramState.h"
#include "shell/QuillonError.h"

#include <QFileInfo>

namespace Quillon {

QStringList Lang_Table;
int Lang_Table_Size = 0;

QString Lang(int row) {
    return row >= 0 && row < Lang_Table.size() ? Lang_Table.at(row) : QStringLiteral(" ");
}

void Load_Default_Lang() {
    Lang_Table.clear();
    for (int row = 0; row < kLangTableRows; ++row)
        Lang_Table.append(QStringLiteral(" "));
    for (const BuiltinText& entry : Builtin_Texts())
        Lang_Table[entry.row] = entry.text;
    Lang_Table_Size = kLangTableRows;
}

void Load_Lang_File(const QString& path) {
    QByteArray bytes;
    try {
        bytes = Read_Input_File(path, kMaxLangFileBytes);
    } catch (const QuillonError&) {
        return; // missing, too large or no regular file: the table keeps its texts
    }
    const QStringList lines = Split_Lang_Lines(Decode_Lang_Bytes(bytes));
    for (const QString& line : lines) {
        if (const auto entry = Parse_Lang_Line(line, Lang_Table_Size))
            Lang_Table[entry->row] = entry->text;
    }
}

QString Lang_File_Path(const QString& language) {
    // The options dialog lists "*.lng" without regard to case: a listed german.LNG must load.
    return Find_In_Folder(State().Path_Language, language + QStringLiteral(".lng"));
}

void Load_Language() {
    Load_Default_Lang();
    ProgramState& s = State();
    // The name comes from the settings file: only a plain name may become a path.
    if (Is_Plain_Folder_Name(s.Name_Language) &&
        QFileInfo(Lang_File_Path(s.Name_Language)).isFile()) {
        Load_Lang_File(Lang_File_Path(s.Name_Language));
        return;
    }
    s.Name_Language = kDefaultLanguage;
    if (QFileInfo(Lang_File_Path(kDefaultLanguage)).isFile())
        Load_Lang_File(Lang_File_Path(kDefaultLanguage));
}

QString Builtin_Language_File_Text() {
    QString text = QStringLiteral("Language file: English (built-in texts)\r\n");
    const QChar pilcrow(0x00B6);
    for (const BuiltinText& entry : Builtin_Texts())
        text += QStringLiteral("STR%1 = %2%3%2\r\n").arg(entry.row).arg(pilcrow).arg(entry.text);
    return text;
}

} // namespace Quillon
