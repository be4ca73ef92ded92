#pragma once

#include <QString>
#include <memory>
#include <optional>

// The parser's nodes stay inside XmlDocument.cpp: includers see only the classes below.
namespace pugi {
struct xml_node_struct;
class xml_document;
} // namespace pugi

namespace Quillon {

// A node of an XmlDocument: an element, a comment, a declaration, or none.
class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(pugi::xml_node_struct* node) : node_(node) {}

    bool isNull() const { return node_ == nullptr; }
    bool isElement() const;
    QString name() const;

    // The first child element whose name equals `name` exactly; a null node when there is none
    // (a node that is not an element has no children here).
    XmlNode child(const QString& name) const;

    // The element's character data with entities resolved; "" for an empty element. Nothing for
    // a node that is not an element or that holds child elements.
    std::optional<QString> text() const;

    // Appends a new element as the last child.
    XmlNode addElement(const QString& name);
    // Replaces the element's character data.
    void setText(const QString& text);

    // The node after this one at the same level; a null node after the last.
    XmlNode nextSibling() const;

private:
    pugi::xml_node_struct* node_ = nullptr;
};

// A small XML document: load, walk by exact names, build and save. Loading checks the whole
// document with a conforming XML 1.0 parser and builds the nodes from what it reports; the
// declaration and comments are nodes too, so the first top-level node may be one of them.
// Bounds on the work of reading one XML file: the conforming parser's cost grows with the square
// of an element's attribute count, so a file under the size cap could still keep it busy for an
// hour. A document beyond any of them is refused as not usable before it is parsed.
inline constexpr int kMaxXmlAttributes = 256; // attributes of one element
inline constexpr int kMaxXmlDepth = 256;      // elements inside one another
inline constexpr int kMaxXmlNodes = 100000;   // elements, attributes, texts, comments, ...

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;

    // Parses the whole file and replaces the content. Throws QuillonError naming the file and
    // the reason when it is not a regular file, is larger than kMaxXmlFileBytes, cannot be read
    // or is not well-formed (bytes invalid in its encoding, an entity that cannot be expanded
    // included); the content is then empty.
    void load(const QString& path);
    // The same for bytes in memory; `origin` names them in the error.
    void loadBytes(const QByteArray& bytes, const QString& origin);

    // The first node of the document in file order, whatever its kind.
    XmlNode firstNode() const;

    void clear();
    XmlNode addElement(const QString& name);
    // Appends a comment at document level, after the nodes already there.
    void addComment(const QString& text);

    // The document as UTF-8 text: no declaration, no indentation, no line breaks.
    QByteArray toBytes() const;
    // Replaces the file atomically with toBytes(), as Write_File_Atomically with the file's own
    // folder as owner. Throws QuillonError when it cannot.
    void save(const QString& path) const;

private:
    std::unique_ptr<pugi::xml_document> doc_;
};

} // namespace Quillon
