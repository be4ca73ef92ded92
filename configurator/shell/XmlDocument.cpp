#include "shell/XmlDocument.h"

#include "shell/Files.h"
#include "shell/QuillonError.h"

#include <sstream>

namespace Quillon {

namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

QString XmlNode::name() const {
    return QString::fromUtf8(node_.name());
}

XmlNode XmlNode::child(const QString& name) const {
    if (!isElement())
        return {};
    const std::string wanted = utf8(name);
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && wanted == c.name())
            return XmlNode(c);
    }
    return {};
}

std::optional<QString> XmlNode::text() const {
    if (!isElement())
        return std::nullopt;
    std::string data;
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            return std::nullopt;
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            data += c.value();
    }
    return QString::fromStdString(data);
}

XmlNode XmlNode::addElement(const QString& name) {
    return XmlNode(node_.append_child(utf8(name).c_str()));
}

void XmlNode::setText(const QString& text) {
    while (pugi::xml_node c = node_.first_child())
        node_.remove_child(c);
    if (!text.isEmpty()) // an empty element is written as <name />
        node_.append_child(pugi::node_pcdata).set_value(utf8(text).c_str());
}

void XmlDocument::load(const QString& path) {
    doc_.reset();
    loadBytes(Read_Input_File(path, kMaxXmlFileBytes), path);
}

void XmlDocument::loadBytes(const QByteArray& bytes, const QString& origin) {
    doc_.reset();
    const pugi::xml_parse_result result =
        doc_.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), kParseOptions);
    if (!result) {
        doc_.reset();
        throw QuillonError(QStringLiteral("%1 is not well-formed XML: %2 at offset %3")
                               .arg(origin, QString::fromUtf8(result.description()))
                               .arg(static_cast<qlonglong>(result.offset)));
    }
}

XmlNode XmlDocument::addElement(const QString& name) {
    return XmlNode(doc_.append_child(utf8(name).c_str()));
}

void XmlDocument::addComment(const QString& text) {
    doc_.append_child(pugi::node_comment).set_value(utf8(text).c_str());
}

QByteArray XmlDocument::toBytes() const {
    std::ostringstream out;
    doc_.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string text = out.str();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void XmlDocument::save(const QString& path) const {
    Write_File_Atomically(path, toBytes());
}

} // namespace Quillon
