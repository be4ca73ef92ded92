#pragma once

#include <QString>
#include <QStringList>

namespace Quillon {

enum class NewConfigurationResult { Created, EmptyName, AlreadyExists, CannotCreate, NotPermitted };

// Creates the configuration folder `name` below Path_Projects with its bin folder and opens it.
// The name is taken exactly as typed. A name that is not one plain folder name, or that the file
// system refuses, gives CannotCreate and creates nothing; a folder of that name in any letter case
// gives AlreadyExists; a Path_Projects that this user may not write gives NotPermitted.
NewConfigurationResult Create_Configuration(const QString& name);

// The message for NotPermitted: permission denied, naming Path_Projects.
QString Not_Permitted_Text();

// The configuration folders below Path_Projects (hidden folders left out), sorted without regard
// to case; empty when the folder cannot be read.
QStringList Load_Existing_Configuration();

// The index of the first entry equal to `snc` when ASCII letters are compared in capitals, or -1.
int Search_Open_Conf(const QStringList& list, const QString& snc);

// The open configuration's name as it stands in Path_Project; empty when none is open.
QString Current_Configuration_Name();

// The bin folder of the configuration folder `folder`, where the bank files go.
QString Bin_Folder_Of(const QString& folder);
// The bin folder of the open configuration.
QString Bin_Folder();

// Opens the configuration `name` (no configuration when empty).
void Open_Configuration(const QString& name);

} // namespace Quillon
