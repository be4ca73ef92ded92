/*
 * Builds a table of broken documents from one root name and one content, pairing each with a short
 * description of its flaw. Most entries are put together from the same few pieces, with one piece
 * added, left out or altered, while the content itself stays intact wherever it appears. The last
 * entry is the exception: it has no bytes at all.
 */
#pragma once
// Documents that are not well-formed XML 1.0, each otherwise carrying the given root and content,
// so that a reader that accepted one would visibly use it.

#include <QByteArray>
#include <QStringEncoder>
#include <vector>

namespace QuillonTest {

struct MalformedXml {
    const char* kind;
    QByteArray bytes;
};

// The encoder writes no byte-order mark by default, so callers put "\xFF\xFE" in front themselves.
inline QByteArray Utf16LE(const QByteArray& utf8) {
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(QString::fromUtf8(utf8));
}

// `root` is the root element's name, `content` what stands inside it.
inline std::vector<MalformedXml> Malformed_Xml(const QByteArray& root, const QByteArray& content) {
    const QByteArray open = '<' + root + '>';
    const QByteArray close = "</" + root + '>';
    const QByteArray doc = open + content + close;
    // Puts the flaw in an extra element after the content, so a reader meets the whole content
    // before it meets the error.
    const auto withText = [&](const QByteArray& text) {
        return open + content + "<x>" + text + "</x>" + close;
    };
    // Each level names the one below ten times, so a single &d; becomes 10 c, 100 b and 1000
    // copies of the text of a.
    const QByteArray laughs = "<!DOCTYPE " + root +
                              " [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                              "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
    // Bytes that hold a NUL are given with an explicit length, since a plain literal would end
    // there. In the UTF-8 entries, C3 lacks its continuation byte, E2 82 lacks its third byte, C0
    // AF is a two-byte form of '/', and ED A0 80 encodes U+D800. In UTF-16LE the bytes 00 D8 are
    // that same surrogate, here without its partner.
    return {
        {"undefined entity", withText("&foo;")},
        {"bare ampersand", withText("a & b")},
        {"two root elements", doc + open + close},
        {"text after the root", doc + "x"},
        {"NUL after the root", doc + QByteArray(1, '\0')},
        {"bytes that are not UTF-8", withText("\xC3\x28")},
        {"UTF-8 sequence cut short", withText("\xE2\x82")},
        {"overlong UTF-8", withText("\xC0\xAF")},
        {"UTF-8 encoded surrogate", withText("\xED\xA0\x80")},
        {"declaration after a blank", " <?xml version=\"1.0\"?>" + doc},
        {"declaration after a comment", "<!-- c --><?xml version=\"1.0\"?>" + doc},
        {"declaration inside the root", open + "<?xml version=\"1.0\"?>" + content + close},
        {"root never closed", open + content},
        {"end tag that does not match", open + content + "</other>"},
        {"control character", withText("\x01")},
        {"reference to character 0", withText("&#0;")},
        {"]]> in text", withText("]]>")},
        {"attribute given twice", '<' + root + " a=\"1\" a=\"2\">" + content + close},
        {"unsupported XML version", "<?xml version=\"2.0\"?>" + doc},
        {"encoding that is not known", "<?xml version=\"1.0\" encoding=\"bogus\"?>" + doc},
        {"byte invalid in the declared encoding",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + withText("\xE9")},
        {"UTF-16 named without a byte-order mark",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + doc},
        {"byte-order mark contradicting the declaration",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + doc},
        {"UTF-16 with an odd byte count", "\xFF\xFE" + Utf16LE(doc) + "\x20"},
        {"UTF-16 lone surrogate", "\xFF\xFE" + Utf16LE(open + content + "<x>") +
                                      QByteArray("\x00\xD8", 2) + Utf16LE("</x>" + close)},
        {"entity of an external subset",
         "<!DOCTYPE " + root + " SYSTEM \"r.dtd\">" + withText("&e;")},
        {"external entity",
         "<!DOCTYPE " + root + " [<!ENTITY e SYSTEM \"/etc/hostname\">]>" + withText("&e;")},
        {"entity expanding beyond the limit", laughs + withText("&d;")},
        {"empty file", QByteArray()},
    };
}

} // namespace QuillonTest
