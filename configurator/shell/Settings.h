#pragma once

#include <QString>

namespace Quillon {

// Path_Settings + "/Quillon.xml": in the program folder when portable, else in the user's
// configuration folder.
QString Settings_File();

// Reads Quillon.xml into the program-wide state. Each value is looked up on its own and takes
// its default when its element is missing or holds child elements; a missing or malformed file
// gives all defaults. Never fails.
void Read_Setting();

// Writes Quillon.xml from the program-wide state, replacing the file atomically.
// Throws QuillonError when the file cannot be written; the old file then stays whole.
void Save_Setting();

} // namespace Quillon
