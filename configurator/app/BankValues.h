#pragma once
// A configuration folder's parameter values with settings applied over them and checked as the
// Set Communication dialog checks them: what --build-bank and the production station build
// their bank lists from.

#include "app/ImportBankCommand.h"
#include "configurations/ParameterTable.h"

#include <QList>
#include <QPair>
#include <QString>

namespace Quillon {

// The words a parameter of a few values takes, as A|B|C.
QString Item_Names(const ParameterRow& row);

// The folder's parameters twice: as the update step reads them (the file's texts, nothing
// normalised) and as the Set Communication dialog would show them, for its checks. Without a
// parameter file both are the dialog's defaults, as the file its OK writes; the update step
// builds such a folder from the readers' defaults instead (Build_Bank without values).
struct FolderValues {
    ParameterValues values;
    ParameterTexts shown;
    bool fromFile = false; // the folder has a parameter file
};

// The dialog's defaults, as a folder without ParGen.xml holds them.
FolderValues Default_Folder_Values();

// Reads the folder's ParGen.xml (or takes the defaults without one); throws CommandFailure
// (exit 8) for a file that is not well-formed.
FolderValues Read_Folder_Values(const QString& folder);

// Each setting (KEY, VALUE of a known key) replaces one text, a list's value given as a word,
// the dialog's text or an index; the dialog's checks then refuse what they refuse: throws
// CommandFailure (exit 11) with the dialog's message.
void Apply_Settings(FolderValues& folder, const QList<QPair<QString, QString>>& settings);

} // namespace Quillon
