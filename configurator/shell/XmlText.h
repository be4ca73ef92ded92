#pragma once

#include <QByteArray>
#include <QString>

namespace Quillon {

// The characters of an XML document's bytes, in the encoding the document is in: UTF-8 or
// UTF-16 after a byte-order mark, otherwise the encoding its declaration names (UTF-8 when it
// names none). Returns the reason in `error` and an empty text when the encoding is unknown,
// contradicts the byte-order mark, or the bytes are not valid in it.
QString Decode_Xml_Text(const QByteArray& bytes, QString& error);

// The encoding named in the XML declaration at the start of `text`; empty when there is none.
QString Declared_Xml_Encoding(const QString& text);

} // namespace Quillon
