#include "app/BankValues.h"

#include "ExitCodes.h"
#include "configurations/ConfigurationFolders.h"
#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"
#include "language/LangTable.h"
#include "shell/QuillonError.h"

#include <QFileInfo>
#include <QStringList>

namespace Quillon {

namespace {

// True when the words of `row` are its indexes themselves (the gateway's 0|1).
bool namesAreIndexes(const ParameterRow& row) {
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        if (QString::fromUtf8(row.items[i].name) != QString::number(i))
            return false;
    }
    return true;
}

// The index text of the item `text` names (a word, the dialog's text or an index): a list and
// the tick cannot hold anything else.
QString itemIndex(const ParameterRow& row, const QString& text) {
    if (const std::optional<int> index = Find_List_Item(row, text))
        return QString::number(*index);
    QString message =
        QStringLiteral("Error! %1 must be %2").arg(QLatin1String(row.key), Item_Names(row));
    // Three named items add " (or 0 to 2)"; for 0|1 the hint would repeat the words.
    if (!namesAreIndexes(row))
        message += QStringLiteral(" (or 0 to %1)").arg(row.items.size() - 1);
    throw CommandFailure{kExitValueRefused, message};
}

} // namespace

QString Item_Names(const ParameterRow& row) {
    QStringList names;
    for (const ListItem& item : row.items)
        names.append(QString::fromUtf8(item.name));
    return names.join(QLatin1Char('|'));
}

FolderValues Default_Folder_Values() {
    const ParameterTexts defaults = ParGen_Defaults();
    return {ParameterValues::From_Texts(defaults), defaults};
}

FolderValues Read_Folder_Values(const QString& folder) {
    const QString path = Parameter_File_Path_In(folder);
    // A parameter file as the update step finds one: something that is not a file is none.
    if (!QFileInfo(path).isFile())
        return Default_Folder_Values();
    try {
        const ParameterValues values = ParameterFile::Load(path).Values();
        return {values, ParGen_From_Values(values), true};
    } catch (const QuillonError& error) {
        throw CommandFailure{kExitFile, error.text()};
    }
}

void Apply_Settings(FolderValues& folder, const QList<QPair<QString, QString>>& settings) {
    for (const auto& [key, given] : settings) {
        // Dereferenced without a test, so the caller must have looked the key up before, as
        // addOverride does.
        const ParameterRow& row = *Find_Parameter(key);
        // Both sets receive a list's index, even when the setting gave a word.
        const QString text = row.items.empty() ? given : itemIndex(row, given);
        folder.values.Set(key, text);
        folder.shown.Set(key, text);
    }
    if (const QString key = ParGen_Control_Character_Key(folder.shown); !key.isEmpty()) {
        Load_Default_Lang();
        throw CommandFailure{kExitValueRefused, Lang(kControlCharacterRow).arg(key)};
    }
    // A result other than 0 is the language table's row of the message. When a check throws,
    // `folder` already holds the new settings and should be dropped.
    if (const int row = ParGen_First_Error(folder.shown)) {
        Load_Default_Lang();
        throw CommandFailure{kExitValueRefused, Lang(row)};
    }
}

} // namespace Quillon
