#pragma once

#include "shell/XmlDocument.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace Quillon {

class ParameterTexts;
class ParameterValues;

inline const QString kParameterRoot = QStringLiteral("Par_Gen");
// The comment written after the parameter element: "SW_VERSION = " and the program's version.
QString Parameter_Comment();

// Every reader's default of a key (parameter table); 0 for a key not in the table.
int Default_Parameter_Value(const QString& key);

// The parameter file of the configuration folder `folder` as it stands on disk (found without
// regard to case), else folder + "/ParGen.xml".
QString Parameter_File_Path_In(const QString& folder);
// The parameter file of the open configuration, or an empty text when none is open.
QString Parameter_File_Path();
// True when the open configuration has a parameter file.
bool Parameter_File_Exists();

// The reading rules that every reader of the parameter file shares: the parameter element is the
// document's first node, whatever its name; a key is its first child element of exactly that
// name; its value is the element's text.
class ParameterFile {
public:
    // Parses the file; throws QuillonError with the parser's complaint when it is not well-formed.
    static ParameterFile Load(const QString& path);
    // The same for bytes in memory.
    static ParameterFile From_Bytes(const QByteArray& bytes);

    // The key's text; nothing when the element is missing or holds child elements.
    std::optional<QString> Text(const QString& key) const;
    // The key's integer; `fallback` when it is missing or not an integer.
    std::int32_t Integer(const QString& key, std::int32_t fallback) const;
    // The key's integer with the shared default of the key.
    std::int32_t Integer(const QString& key) const;
    // The texts of every key of the parameter table, read once.
    ParameterValues Values() const;

private:
    ParameterFile() = default;
    XmlDocument doc_;
};

// The document Write_Parameter_File writes, as bytes: the root Par_Gen with one element per
// parameter in table order, then the comment at document level.
QByteArray Parameter_File_Bytes(const ParameterTexts& texts);

// Writes the parameter file of the open configuration from the texts, replacing the file
// atomically; throws QuillonError when it cannot be written.
void Write_Parameter_File(const ParameterTexts& texts);

} // namespace Quillon
