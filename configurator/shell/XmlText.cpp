#include "shell/XmlText.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace Quillon {

namespace {

// The declaration, when there is one, stands within the first bytes of the document.
constexpr qsizetype kDeclarationSpan = 512;

enum class Bom { None, Utf8, Utf16LE, Utf16BE };

Bom bomOf(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Bom::Utf8;
    if (bytes.startsWith("\xFF\xFE"))
        return Bom::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return Bom::Utf16BE;
    return Bom::None;
}

// Decodes all of `bytes`: an incomplete sequence at the end counts as invalid, and so does a
// lone surrogate, which the UTF-16 decoder passes on without complaint.
bool decode(QStringDecoder& decoder, const QByteArray& bytes, QString& text) {
    text = decoder.decode(bytes);
    return !decoder.hasError() && QStringView(text).isValidUtf16();
}

QString invalidBytes(const QString& encoding) {
    return QStringLiteral("the document holds bytes that are not valid %1").arg(encoding);
}

QString decodeAfterBom(const QByteArray& bytes, Bom bom, QString& error) {
    const bool utf16 = bom != Bom::Utf8;
    const QByteArray body = bytes.mid(utf16 ? 2 : 3);
    const QString name = utf16 ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8");
    QStringDecoder decoder(bom == Bom::Utf8      ? QStringConverter::Utf8
                           : bom == Bom::Utf16LE ? QStringConverter::Utf16LE
                                                 : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless);
    QString text;
    if ((utf16 && body.size() % 2 != 0) || !decode(decoder, body, text)) {
        error = invalidBytes(name);
        return {};
    }
    const QString declared = Declared_Xml_Encoding(text);
    if (!declared.isEmpty() && !declared.startsWith(name, Qt::CaseInsensitive)) {
        error = QStringLiteral("the declaration names %1 but the byte-order mark says %2")
                    .arg(declared, name);
        return {};
    }
    return text;
}

QString decodeByDeclaration(const QByteArray& bytes, QString& error) {
    // Until the encoding is known the declaration can be read as ASCII.
    const QString declared =
        Declared_Xml_Encoding(QString::fromLatin1(bytes.left(kDeclarationSpan)));
    const QString name = declared.isEmpty() ? QStringLiteral("UTF-8") : declared;
    QStringDecoder decoder(name.toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) {
        error = QStringLiteral("the encoding %1 is not supported").arg(name);
        return {};
    }
    QString text;
    if (!decode(decoder, bytes, text)) {
        error = invalidBytes(name);
        return {};
    }
    // An encoding that does not read its own declaration back (UTF-16 without a byte-order
    // mark, for one) is not the document's encoding.
    if (!declared.isEmpty() && Declared_Xml_Encoding(text) != declared) {
        error = QStringLiteral("the document is not in the encoding %1 it names").arg(name);
        return {};
    }
    return text;
}

} // namespace

QString Declared_Xml_Encoding(const QString& text) {
    // <?xml version="..." encoding="..." with blanks as XML allows them; the parser checks the
    // rest of the declaration.
    static const QRegularExpression declaration(
        QString::fromLatin1(R"re(^<\?xml[ \t\r\n]+version[ \t\r\n]*=[ \t\r\n]*("[^"]*"|'[^']*'))re"
                            R"re([ \t\r\n]+encoding[ \t\r\n]*=[ \t\r\n]*)re"
                            R"re((?:"([A-Za-z][A-Za-z0-9._-]*)"|'([A-Za-z][A-Za-z0-9._-]*)'))re"));
    const QRegularExpressionMatch match = declaration.match(text);
    if (!match.hasMatch())
        return {};
    return match.hasCaptured(2) ? match.captured(2) : match.captured(3);
}

QString Decode_Xml_Text(const QByteArray& bytes, QString& error) {
    error.clear();
    const Bom bom = bomOf(bytes);
    return bom == Bom::None ? decodeByDeclaration(bytes, error) : decodeAfterBom(bytes, bom, error);
}

} // namespace Quillon
