#pragma once

#include "shell/XmlDocument.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace Quillon {

// The twenty keys of the parameter file, in the order they are written.
inline const std::array<QString, 20> kParameterKeys = {
    QStringLiteral("Select_Device"),   QStringLiteral("Eth_IP1"),
    QStringLiteral("Eth_IP2"),         QStringLiteral("Eth_IP3"),
    QStringLiteral("Eth_IP4"),         QStringLiteral("Eth_SM1"),
    QStringLiteral("Eth_SM2"),         QStringLiteral("Eth_SM3"),
    QStringLiteral("Eth_SM4"),         QStringLiteral("Eth_En_Gat"),
    QStringLiteral("Eth_GAT1"),        QStringLiteral("Eth_GAT2"),
    QStringLiteral("Eth_GAT3"),        QStringLiteral("Eth_GAT4"),
    QStringLiteral("Eth_PORT"),        QStringLiteral("Eth_PROTO"),
    QStringLiteral("DeviceNet_ID"),    QStringLiteral("DeviceNet_Baud"),
    QStringLiteral("DeviceNet_NB_IN"), QStringLiteral("DeviceNet_NB_OUT")};

inline const QString kParameterRoot = QStringLiteral("Par_Gen");
inline const QString kParameterComment = QStringLiteral("SW_VERSION = 2.001");

// The defaults every reader agrees on, as the texts the dialog shows for a missing key.
// Select_Device, Eth_En_Gat, Eth_PROTO and DeviceNet_Baud are indexes and flags: 0, 0, 0, 2.
QString Default_Parameter_Text(const QString& key);
// The same default as an integer.
int Default_Parameter_Value(const QString& key);

// The integer of a parameter text: an optional sign and decimal digits within 32 bits.
std::optional<std::int32_t> Parameter_Integer(const QString& text);

// The parameter file of the open configuration as it stands on disk (found without regard to
// case), or an empty text when no configuration is open.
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

private:
    ParameterFile() = default;
    XmlDocument doc_;
};

// Writes the parameter file of the open configuration from the twenty texts, in key order:
// the root Par_Gen with one element per key, then the comment at document level. The file is
// replaced atomically; throws QuillonError when it cannot be written.
void Write_Parameter_File(const std::array<QString, 20>& texts);

// The document Write_Parameter_File writes, as bytes.
QByteArray Parameter_File_Bytes(const std::array<QString, 20>& texts);

} // namespace Quillon
