#pragma once

#include <QString>

namespace Quillon {

// True when `name` is one plain folder name that is safe on Linux and on Windows: not empty,
// not "." or "..", no separator, none of \ / : * ? " < > |, no control character, and no
// trailing blank or dot.
bool Is_Plain_Folder_Name(const QString& name);

// The path of the entry of `folder` whose name equals `name` without regard to case: the
// entry itself when one exists (the exact spelling preferred), else folder + "/" + name.
QString Find_In_Folder(const QString& folder, const QString& name);

} // namespace Quillon
