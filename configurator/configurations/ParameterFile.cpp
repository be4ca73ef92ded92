#include "configurations/ParameterFile.h"

#include "shell/Files.h"
#include "shell/FolderNames.h"
#include "shell/ProgramState.h"

#include <QFileInfo>
#include <QHash>

namespace Quillon {

namespace {

const QHash<QString, int>& defaultValues() {
    static const QHash<QString, int> values = {
        {QStringLiteral("Select_Device"), 0},     {QStringLiteral("Eth_IP1"), 192},
        {QStringLiteral("Eth_IP2"), 168},         {QStringLiteral("Eth_IP3"), 0},
        {QStringLiteral("Eth_IP4"), 15},          {QStringLiteral("Eth_SM1"), 255},
        {QStringLiteral("Eth_SM2"), 255},         {QStringLiteral("Eth_SM3"), 255},
        {QStringLiteral("Eth_SM4"), 0},           {QStringLiteral("Eth_En_Gat"), 0},
        {QStringLiteral("Eth_GAT1"), 192},        {QStringLiteral("Eth_GAT2"), 168},
        {QStringLiteral("Eth_GAT3"), 0},          {QStringLiteral("Eth_GAT4"), 1},
        {QStringLiteral("Eth_PORT"), 10001},      {QStringLiteral("Eth_PROTO"), 0},
        {QStringLiteral("DeviceNet_ID"), 20},     {QStringLiteral("DeviceNet_Baud"), 2},
        {QStringLiteral("DeviceNet_NB_IN"), 455}, {QStringLiteral("DeviceNet_NB_OUT"), 455}};
    return values;
}

} // namespace

int Default_Parameter_Value(const QString& key) {
    return defaultValues().value(key, 0);
}

QString Default_Parameter_Text(const QString& key) {
    return QString::number(Default_Parameter_Value(key));
}

std::optional<std::int32_t> Parameter_Integer(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}

QString Parameter_File_Path() {
    const QString project = State().Path_Project;
    return project.isEmpty() ? QString() : Find_In_Folder(project, QStringLiteral("ParGen.xml"));
}

bool Parameter_File_Exists() {
    const QString path = Parameter_File_Path();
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
    const std::optional<std::int32_t> value = text ? Parameter_Integer(*text) : std::nullopt;
    return value.value_or(fallback);
}

std::int32_t ParameterFile::Integer(const QString& key) const {
    return Integer(key, Default_Parameter_Value(key));
}

QByteArray Parameter_File_Bytes(const std::array<QString, 20>& texts) {
    XmlDocument doc;
    XmlNode root = doc.addElement(kParameterRoot);
    for (std::size_t i = 0; i < kParameterKeys.size(); ++i)
        root.addElement(kParameterKeys[i]).setText(texts[i]);
    doc.addComment(kParameterComment);
    return doc.toBytes();
}

void Write_Parameter_File(const std::array<QString, 20>& texts) {
    // An existing file keeps its spelling; a new one is written as ParGen.xml.
    Write_File_Atomically(Parameter_File_Path(), Parameter_File_Bytes(texts), State().Path_Project);
}

} // namespace Quillon
