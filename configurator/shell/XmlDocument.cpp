#include "shell/XmlDocument.h"

#include "shell/Files.h"
#include "shell/QuillonError.h"
#include "shell/XmlText.h"

#include <QXmlStreamReader>
#include <pugixml.hpp>
#include <sstream>

namespace Quillon {

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The XML declaration as its own node, with the pseudo-attributes it holds. The encoding it
// names must be the one the text was decoded with.
QString addDeclaration(pugi::xml_document& doc, const QXmlStreamReader& reader,
                       const QString& text) {
    const QString encoding = reader.documentEncoding().toString();
    if (encoding.compare(Declared_Xml_Encoding(text), Qt::CaseInsensitive) != 0)
        return QStringLiteral("the encoding declaration cannot be read");
    if (reader.documentVersion().isEmpty())
        return {};
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.set_name("xml");
    declaration.append_attribute("version").set_value(
        utf8(reader.documentVersion().toString()).c_str());
    if (!encoding.isEmpty())
        declaration.append_attribute("encoding").set_value(utf8(encoding).c_str());
    if (reader.isStandaloneDocument())
        declaration.append_attribute("standalone").set_value("yes");
    return {};
}

// The document type as its own node. An external entity would be left out of the text without
// notice (the parser does not read it), so a document that declares one is refused.
QString addDoctype(pugi::xml_document& doc, const QXmlStreamReader& reader) {
    for (const QXmlStreamEntityDeclaration& entity : reader.entityDeclarations()) {
        if (!entity.systemId().isEmpty() && entity.notationName().isEmpty())
            return QStringLiteral("the external entity %1 is not read").arg(entity.name());
    }
    QString doctype = reader.text().toString();
    doctype = doctype.mid(9, doctype.size() - 10).trimmed(); // inside "<!DOCTYPE" and ">"
    doc.append_child(pugi::node_doctype).set_value(utf8(doctype).c_str());
    return {};
}

// Where the markup that starts at `from` ends: just after `end`, or the text's size.
qsizetype skipPast(const QString& text, qsizetype from, QStringView end) {
    const qsizetype at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + end.size();
}

// A start tag from its '<': counts the attributes (each has one '=' outside quotes), up to one
// beyond the bound, and tells whether it closes itself; returns where it ends.
qsizetype scanStartTag(const QString& text, qsizetype at, int& attributes, bool& empty) {
    attributes = 0;
    QChar quote;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'=') {
            if (++attributes > kMaxXmlAttributes)
                return i; // refused: the rest of the tag does not matter
        } else if (c == u'>') {
            empty = text[i - 1] == u'/';
            return i + 1;
        }
    }
    empty = true;
    return text.size();
}

// One linear pass over the text that bounds what the parser will have to do; the complaint, or
// an empty text. It checks no syntax: that is the parser's work.
QString checkWorkBounds(const QString& text) {
    qsizetype nodes = 0;
    int depth = 0;
    const auto tooMany = [&] {
        return nodes > kMaxXmlNodes;
    };
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != u'<') {
            ++nodes; // a text
            const qsizetype next = text.indexOf(u'<', i);
            i = next < 0 ? text.size() : next;
        } else if (QStringView(text).mid(i, 4) == u"<!--") {
            ++nodes;
            i = skipPast(text, i + 4, u"-->");
        } else if (QStringView(text).mid(i, 9) == u"<![CDATA[") {
            ++nodes;
            i = skipPast(text, i + 9, u"]]>");
        } else if (QStringView(text).mid(i, 2) == u"<?") {
            ++nodes;
            i = skipPast(text, i + 2, u"?>");
        } else if (QStringView(text).mid(i, 2) == u"<!") { // the document type
            ++nodes;
            const qsizetype close = text.indexOf(u'>', i);
            const qsizetype subset = text.indexOf(u'[', i);
            i = subset >= 0 && subset < close ? skipPast(text, skipPast(text, subset, u"]"), u">")
                                              : skipPast(text, i, u">");
        } else if (QStringView(text).mid(i, 2) == u"</") {
            --depth;
            i = skipPast(text, i, u">");
        } else {
            int attributes = 0;
            bool empty = false;
            i = scanStartTag(text, i, attributes, empty);
            nodes += 1 + attributes;
            if (attributes > kMaxXmlAttributes)
                return QStringLiteral("an element holds more than %1 attributes")
                    .arg(kMaxXmlAttributes);
            if (!empty && ++depth > kMaxXmlDepth)
                return QStringLiteral("elements are nested more than %1 deep").arg(kMaxXmlDepth);
        }
        if (tooMany())
            return QStringLiteral("it holds more than %1 nodes").arg(kMaxXmlNodes);
    }
    return {};
}

// Builds the document from what the conforming parser reports, so that exactly the checked
// texts are used. Returns the parser's complaint, or an empty text.
QString build(pugi::xml_document& doc, const QString& text) {
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false); // names are matched as written, prefix and all
    pugi::xml_node parent = doc;
    QString error;
    while (error.isEmpty() && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            error = addDeclaration(doc, reader, text);
            break;
        case QXmlStreamReader::DTD:
            error = addDoctype(doc, reader);
            break;
        case QXmlStreamReader::StartElement:
            parent = parent.append_child(utf8(reader.qualifiedName().toString()).c_str());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                parent.append_attribute(utf8(attribute.qualifiedName().toString()).c_str())
                    .set_value(utf8(attribute.value().toString()).c_str());
            break;
        case QXmlStreamReader::EndElement:
            parent = parent.parent();
            break;
        case QXmlStreamReader::Characters:
            // Blanks between top-level nodes are no text; inside an element all text is kept.
            if (parent != doc)
                parent.append_child(reader.isCDATA() ? pugi::node_cdata : pugi::node_pcdata)
                    .set_value(utf8(reader.text().toString()).c_str());
            break;
        case QXmlStreamReader::Comment:
            parent.append_child(pugi::node_comment)
                .set_value(utf8(reader.text().toString()).c_str());
            break;
        case QXmlStreamReader::ProcessingInstruction: {
            pugi::xml_node pi = parent.append_child(pugi::node_pi);
            pi.set_name(utf8(reader.processingInstructionTarget().toString()).c_str());
            pi.set_value(utf8(reader.processingInstructionData().toString()).c_str());
            break;
        }
        case QXmlStreamReader::EntityReference:
            // An entity the parser could not expand: its text would be missing.
            error = QStringLiteral("the entity &%1; cannot be resolved").arg(reader.name());
            break;
        default:
            break;
        }
    }
    if (error.isEmpty() && reader.hasError())
        error = QStringLiteral("%1 (line %2, column %3)")
                    .arg(reader.errorString())
                    .arg(reader.lineNumber())
                    .arg(reader.columnNumber());
    return error;
}

} // namespace

bool XmlNode::isElement() const {
    return pugi::xml_node(node_).type() == pugi::node_element;
}

XmlNode XmlNode::nextSibling() const {
    return XmlNode(pugi::xml_node(node_).next_sibling().internal_object());
}

QString XmlNode::name() const {
    return QString::fromUtf8(pugi::xml_node(node_).name());
}

XmlNode XmlNode::child(const QString& name) const {
    if (!isElement())
        return {};
    const std::string wanted = utf8(name);
    for (pugi::xml_node c = pugi::xml_node(node_).first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && wanted == c.name())
            return XmlNode(c.internal_object());
    }
    return {};
}

std::optional<QString> XmlNode::text() const {
    if (!isElement())
        return std::nullopt;
    std::string data;
    for (pugi::xml_node c = pugi::xml_node(node_).first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            return std::nullopt;
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            data += c.value();
    }
    return QString::fromStdString(data);
}

XmlNode XmlNode::addElement(const QString& name) {
    return XmlNode(pugi::xml_node(node_).append_child(utf8(name).c_str()).internal_object());
}

void XmlNode::setText(const QString& text) {
    pugi::xml_node node(node_);
    while (pugi::xml_node c = node.first_child())
        node.remove_child(c);
    if (!text.isEmpty()) // an empty element is written as <name />
        node.append_child(pugi::node_pcdata).set_value(utf8(text).c_str());
}

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

XmlNode XmlDocument::firstNode() const {
    return XmlNode(doc_->first_child().internal_object());
}

void XmlDocument::clear() {
    doc_->reset();
}

void XmlDocument::load(const QString& path) {
    doc_->reset();
    loadBytes(Read_Input_File(path, kMaxXmlFileBytes), path);
}

void XmlDocument::loadBytes(const QByteArray& bytes, const QString& origin) {
    doc_->reset();
    QString error;
    const QString text = Decode_Xml_Text(bytes, error);
    if (error.isEmpty()) {
        if (const QString bound = checkWorkBounds(text); !bound.isEmpty())
            throw QuillonError(QStringLiteral("%1 cannot be used: %2").arg(origin, bound));
        error = build(*doc_, text);
    }
    if (!error.isEmpty()) {
        doc_->reset();
        throw QuillonError(QStringLiteral("%1 is not well-formed XML: %2").arg(origin, error));
    }
}

XmlNode XmlDocument::addElement(const QString& name) {
    return XmlNode(doc_->append_child(utf8(name).c_str()).internal_object());
}

void XmlDocument::addComment(const QString& text) {
    doc_->append_child(pugi::node_comment).set_value(utf8(text).c_str());
}

QByteArray XmlDocument::toBytes() const {
    std::ostringstream out;
    doc_->save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string text = out.str();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void XmlDocument::save(const QString& path) const {
    Write_File_Atomically(path, toBytes());
}

} // namespace Quillon
