#pragma once
// A reader for element-only XML, the form of the job file that Ethernet_Update reads: elements
// with text or child elements, nothing else. Standard C++ only, so that the Windows build, which
// has no Qt, reads the job file with the same code as the Linux build.
//
// What it takes: UTF-8 (with or without a byte-order mark), an optional XML declaration at the
// very start (version 1.0, encoding UTF-8 if named, standalone yes or no), comments, elements
// whose names are ASCII letters, digits, '_', '-' and '.' (no namespaces), character data with the
// five predefined entities and character references, line ends normalised to LF.
// What it refuses, although XML allows it: a DOCTYPE, attributes, CDATA sections, processing
// instructions, any other entity, any other encoding, text beside child elements, more than
// kMaxXmlDepth levels or kMaxXmlElements elements. Everything it accepts is well-formed XML 1.0.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SerUpdate {

// Largest file readElementXmlFile reads.
inline constexpr std::uint64_t kMaxXmlFileSize = 16u * 1024u * 1024u;
// Deepest nesting of elements, the root counting as 1.
inline constexpr int kMaxXmlDepth = 64;
// Most elements in one document.
inline constexpr int kMaxXmlElements = 10000;

// One element: its name, its text (empty for an element with children; whitespace between child
// elements is not kept) and its children in document order.
struct TXmlElement {
    std::string Name;
    std::string Text;
    std::vector<TXmlElement> Children;
    // Line of its start tag, counting from 1.
    int Line = 0;
};

// The outcome of reading a document: the root element, or why and where the document was refused.
struct TXmlResult {
    bool Ok = false;
    TXmlElement Root;
    // What is wrong (empty when Ok).
    std::string Error;
    // Where, counting from 1; 0 when the fault is the file itself.
    int Line = 0;
    int Column = 0;

    // "line L, column C: error", or the error alone for a fault of the file itself.
    std::string Describe() const;
};

// Reads an element-only document from its bytes.
TXmlResult parseElementXml(std::string_view bytes);

// Reads the document in the file at path: only a regular file of at most kMaxXmlFileSize bytes is
// read; a missing, unreadable, empty or oversize file or one that is not a regular file is
// refused with Line 0.
TXmlResult readElementXmlFile(const std::string& path);

} // namespace SerUpdate
