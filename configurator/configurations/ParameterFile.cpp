/*
 * Finds, reads and writes the parameter file of a configuration. Reading goes from path to
 * XmlDocument to texts by key, with Values collecting those of the parameter table; writing turns
 * a ParameterTexts into a document in table order. The path comes from the shared ProgramState, so
 * the open configuration decides which file is meant.
 */
#include "configurations/ParameterFile.h"

#include "configurations/ParameterTable.h"
#include "shell/BuildFacts.h"
#include "shell/Files.h"
#include "shell/FolderNames.h"
#include "shell/ProgramState.h"
#include "shell/TextHelpers.h"

#include <QFileInfo>

namespace Quillon {

QString Parameter_Comment() {
    return QStringLiteral("SW_VERSION = ") + QString::fromLatin1(kBuildVersion);
}

int Default_Parameter_Value(const QString& key) {
    const ParameterRow* row = Find_Parameter(key);
    return row ? row->fileDefault : 0;
}

QString Parameter_File_Path_In(const QString& folder) {
    return Find_In_Folder(folder, QStringLiteral("ParGen.xml"));
}

QString Parameter_File_Path() {
    const QString project = State().Path_Project;
    // Without this test an empty project path would go into the folder search as if it were a
    // folder.
    return project.isEmpty() ? QString() : Parameter_File_Path_In(project);
}

bool Parameter_File_Exists() {
    const QString path = Parameter_File_Path();
    // isFile turns down a folder that happens to bear the file's name.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

ParameterFile ParameterFile::Load(const QString& path) {
    ParameterFile file;
    file.doc_.load(path);
    return file;
}

ParameterFile ParameterFile::From_Bytes(const QByteArray& bytes) {
    ParameterFile file;
    file.doc_.loadBytes(bytes, QStringLiteral("ParGen.xml"));
    return file;
}

std::optional<QString> ParameterFile::Text(const QString& key) const {
    return doc_.firstNode().child(key).text();
}

std::int32_t ParameterFile::Integer(const QString& key, std::int32_t fallback) const {
    const std::optional<QString> text = Text(key);
    // A missing element and a text that is no integer both end in the fallback, so a caller cannot
    // tell them apart here; Text can.
    return (text ? Parse_Integer(*text) : std::nullopt).value_or(fallback);
}

std::int32_t ParameterFile::Integer(const QString& key) const {
    return Integer(key, Default_Parameter_Value(key));
}

ParameterValues ParameterFile::Values() const {
    ParameterValues values;
    for (const ParameterRow& row : kParameterTable) {
        // A key without text is not set, so it stays missing in the result and its default is
        // applied only when an integer is asked for.
        if (const std::optional<QString> text = Text(QLatin1String(row.key)))
            values.Set(QLatin1String(row.key), *text);
    }
    return values;
}

QByteArray Parameter_File_Bytes(const ParameterTexts& texts) {
    XmlDocument doc;
    XmlNode root = doc.addElement(kParameterRoot);
    // The texts are matched to the keys by position, which holds because ParameterTexts keeps one
    // text per table row in the same order.
    for (int i = 0; i < kParameterCount; ++i)
        root.addElement(QLatin1String(kParameterTable[i].key))
            .setText(texts.In_Table_Order()[static_cast<std::size_t>(i)]);
    // Added after the root, because readers take the document's first node as the parameter
    // element.
    doc.addComment(Parameter_Comment());
    return doc.toBytes();
}

// Needs an open configuration: with none, both the file path and the folder passed on are empty.
void Write_Parameter_File(const ParameterTexts& texts) {
    // An existing file keeps its spelling; a new one is written as ParGen.xml.
    Write_File_Atomically(Parameter_File_Path(), Parameter_File_Bytes(texts), State().Path_Project);
}

} // namespace Quillon
