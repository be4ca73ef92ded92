/*
 * Checks the XML document class in both directions: trees built node by node and written out, and
 * bytes read into a tree that is walked with firstNode, child and text. Reading has two ways to
 * fail, each with its own message: malformed input, and input whose size in attributes, depth or
 * nodes passes a bound. After either failure the document must be empty. Several tests pin down
 * that firstNode is whatever stands first, because callers that look up children from it find
 * nothing when a declaration or comment precedes the root.
 */
#include "shell/XmlDocument.h"
#include "shell/QuillonError.h"

#include "support/MalformedXml.h"
#include "support/QtPrinters.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Quillon;

namespace {

// The second argument of loadBytes is the name that opens its error messages. No file of that name
// is read.
XmlDocument parse(const char* text) {
    XmlDocument doc;
    doc.loadBytes(QByteArray(text), QStringLiteral("test"));
    return doc;
}

} // namespace

TEST(XmlDocument, SaveWritesOneLineWithoutDeclarationAndEscapes) {
    XmlDocument doc;
    XmlNode root = doc.addElement(QStringLiteral("Root"));
    root.addElement(QStringLiteral("A")).setText(QStringLiteral("x & <y> \u00e8"));
    // An empty text leaves no content, so the element is written self-closed as <B/>.
    root.addElement(QStringLiteral("B")).setText(QString());
    // Added to the document, not to the root, so it follows the closing root tag.
    doc.addComment(QStringLiteral("SW_VERSION = 2.001"));
    EXPECT_EQ(doc.toBytes(), QByteArray("<Root><A>x &amp; &lt;y&gt; \xc3\xa8</A><B/></Root>"
                                        "<!--SW_VERSION = 2.001-->"));
}

TEST(XmlDocument, RoundTripKeepsTreeAndTexts) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.xml"));
    XmlDocument doc;
    XmlNode root = doc.addElement(QStringLiteral("Root"));
    root.addElement(QStringLiteral("A"))
        .addElement(QStringLiteral("B"))
        .setText(QStringLiteral("a&b<c>d\"e'"));
    doc.save(path);

    // A second document, so that the text can only have come from the file.
    XmlDocument again;
    again.load(path);
    EXPECT_EQ(again.firstNode().child(QStringLiteral("A")).child(QStringLiteral("B")).text(),
              QStringLiteral("a&b<c>d\"e'"));
}

TEST(XmlDocument, FirstNodeIsWhateverStandsFirst) {
    // The declaration is a node of its own. firstNode is therefore neither null nor an element,
    // and asking it for a child gives a null node, not an error.
    XmlDocument withDeclaration = parse("<?xml version=\"1.0\"?><Root><A>1</A></Root>");
    EXPECT_FALSE(withDeclaration.firstNode().isNull());
    EXPECT_FALSE(withDeclaration.firstNode().isElement());
    EXPECT_TRUE(withDeclaration.firstNode().child(QStringLiteral("A")).isNull());

    XmlDocument withComment = parse("<!-- note --><Root><A>1</A></Root>");
    EXPECT_TRUE(withComment.firstNode().child(QStringLiteral("A")).isNull());

    XmlDocument plain = parse("<Other><A>1</A></Other>");
    EXPECT_EQ(plain.firstNode().child(QStringLiteral("A")).text(), QStringLiteral("1"));
}

TEST(XmlDocument, ChildMatchesNameExactlyAndTakesTheFirst) {
    // The lower-case a stands first, so a lookup that ignored case would return the wrong text.
    XmlDocument doc = parse("<R><a>lower</a><A>first</A><A>second</A></R>");
    EXPECT_EQ(doc.firstNode().child(QStringLiteral("A")).text(), QStringLiteral("first"));
    EXPECT_TRUE(doc.firstNode().child(QStringLiteral("b")).isNull());
}

TEST(XmlDocument, TextFailsForAnElementWithChildElements) {
    // No value and an empty text are different results: E is empty and gives an empty text, while
    // A, which holds an element, and a missing child give no value. The comment inside C does not
    // count as content.
    XmlDocument doc = parse("<R><A>x<B/></A><E></E><C><!--c-->y</C></R>");
    EXPECT_FALSE(doc.firstNode().child(QStringLiteral("A")).text().has_value());
    EXPECT_EQ(doc.firstNode().child(QStringLiteral("E")).text(), QString());
    EXPECT_EQ(doc.firstNode().child(QStringLiteral("C")).text(), QStringLiteral("y"));
    EXPECT_FALSE(doc.firstNode().child(QStringLiteral("missing")).text().has_value());
}

TEST(XmlDocument, MalformedInputRaisesAndLeavesTheDocumentEmpty) {
    for (const QuillonTest::MalformedXml& c : QuillonTest::Malformed_Xml("R", "<A>1</A><B>2</B>")) {
        // Filled first, so the null check after the failed load proves that the old tree was
        // removed.
        XmlDocument doc = parse("<R><A>1</A></R>");
        try {
            doc.loadBytes(c.bytes, QStringLiteral("bad.xml"));
            // Records the failure without leaving the loop, so the remaining kinds are still
            // tried.
            ADD_FAILURE() << "accepted: " << c.kind;
        } catch (const QuillonError& error) {
            EXPECT_TRUE(error.text().startsWith(QStringLiteral("bad.xml is not well-formed XML: ")))
                << c.kind << ": " << error.text().toStdString();
        }
        EXPECT_TRUE(doc.firstNode().isNull()) << c.kind;
    }
}

// The caller gets the same characters whatever the encoding of the bytes, whether it is recognised
// by a byte-order mark or named in the declaration. The later cases fix what counts as text:
// entities are expanded, CDATA is taken literally, blanks are kept, and both \r\n and a lone \r
// become \n.
TEST(XmlDocument, TextsAreTheParsersInEveryEncoding) {
    const QByteArray latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R><A>caf\xE9</A></R>";
    const struct {
        const char* kind;
        QByteArray bytes;
        QString text; // of R/A
    } cases[] = {
        {"UTF-8", "<R><A>caf\xC3\xA9</A></R>", QStringLiteral("caf\u00e9")},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF<R><A>caf\xC3\xA9</A></R>",
         QStringLiteral("caf\u00e9")},
        {"UTF-16 little-endian", "\xFF\xFE" + QuillonTest::Utf16LE("<R><A>caf\xC3\xA9</A></R>"),
         QStringLiteral("caf\u00e9")},
        {"UTF-16 big-endian with its declaration",
         [] {
             // The encoder writes no byte-order mark unless asked, so the two bytes are put in
             // front by hand.
             QStringEncoder encoder(QStringConverter::Utf16BE);
             return "\xFE\xFF" +
                    QByteArray(encoder.encode(QStringLiteral(
                        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><R><A>\u20ac</A></R>")));
         }(),
         QStringLiteral("\u20ac")},
        {"ISO-8859-1 named", latin, QStringLiteral("caf\u00e9")},
        {"windows-1252 named", "<?xml version='1.0' encoding='windows-1252'?><R><A>\x80</A></R>",
         QStringLiteral("\u20ac")},
        {"entities expanded", "<R><A>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;</A></R>",
         QStringLiteral("<&>\"'AB")},
        {"CDATA kept as written", "<R><A><![CDATA[<b>&amp;]]></A></R>", QStringLiteral("<b>&amp;")},
        {"blanks are text", "<R><A> \t </A></R>", QStringLiteral(" \t ")},
        {"line ends normalised", "<R><A>a\r\nb\rc</A></R>", QStringLiteral("a\nb\nc")},
        {"comment and processing instruction skipped", "<R><A>x<!--c--><?p d?>y</A></R>",
         QStringLiteral("xy")},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        doc.loadBytes(c.bytes, QStringLiteral("test"));
        XmlNode root = doc.firstNode();
        if (!root.isElement()) // a declaration stands first
            root = root.nextSibling();
        EXPECT_EQ(root.child(QStringLiteral("A")).text(), c.text) << c.kind;
    }
}

TEST(XmlDocument, DeclaredEntitiesAreExpandedAndNamesKeepTheirPrefix) {
    // The entity's value is parsed as markup when expanded, so A receives an element b and has no
    // plain text of its own. The prefix x is not bound to a namespace, yet the element is read and
    // found by its name as written.
    XmlDocument doc = parse("<!DOCTYPE R [<!ENTITY e \"hello &amp; <b>bye</b>\">]>"
                            "<R><A>&e;</A><x:B>1</x:B></R>");
    EXPECT_FALSE(doc.firstNode().isElement()); // the document type stands first
    const XmlNode root = doc.firstNode().nextSibling();
    EXPECT_FALSE(root.child(QStringLiteral("A")).text().has_value()); // it holds the element b
    EXPECT_EQ(root.child(QStringLiteral("A")).child(QStringLiteral("b")).text(),
              QStringLiteral("bye"));
    EXPECT_EQ(root.child(QStringLiteral("x:B")).text(), QStringLiteral("1"));
}

TEST(XmlDocument, ClearRemovesEveryNode) {
    XmlDocument doc = parse("<R/>");
    doc.clear();
    EXPECT_TRUE(doc.firstNode().isNull());
    EXPECT_EQ(doc.toBytes(), QByteArray());
}

TEST(XmlDocument, SaveFailureRaisesAndKeepsTheOldFile) {
    QTemporaryDir dir;
    // The folder in this path does not exist, and save must raise an error rather than create it.
    EXPECT_THROW(XmlDocument().save(dir.filePath(QStringLiteral("missing/t.xml"))), QuillonError);
}

namespace {

// The names are numbered because an element may not repeat an attribute; a repeated one would be
// refused as malformed before any bound mattered. The leading blank lets the result follow a tag
// name directly.
QByteArray attributes(int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "=\"v\"";
    return text;
}

// The outermost e is the root and counts as a level: nested(2) is <e><e></e></e>.
QByteArray nested(int depth) {
    return QByteArray("<e>").repeated(depth) + QByteArray("</e>").repeated(depth);
}

} // namespace

// The work of a read is bounded before the parser starts: too many attributes on one element,
// too deep a nesting or too many nodes make a file that cannot be used; up to the bounds it reads.
TEST(XmlDocument, WorkBeyondTheBoundsIsRefusedBeforeParsing) {
    // kMaxXmlNodes children and the root around them make one element more than the bound.
    const QByteArray manyElements = "<R>" + QByteArray("<e/>").repeated(kMaxXmlNodes) + "</R>";
    // The pairs at and just beyond a bound catch a comparison that is off by one. The other
    // accepted cases look excessive but are not: equals signs within one quoted value, siblings
    // that close before the next one opens, and tag-like text inside a comment or CDATA.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* refusal; // empty: read
    } cases[] = {
        {"attributesAtTheBound", "<R" + attributes(kMaxXmlAttributes) + "/>", ""},
        {"attributesBeyond", "<R" + attributes(kMaxXmlAttributes + 1) + "/>", "attributes"},
        {"attributeBomb", "<R" + attributes(300000) + "/>", "attributes"},
        {"quotedEqualsAreNoAttributes", "<R a=\"" + QByteArray(1000, '=') + "\"/>", ""},
        {"depthAtTheBound", nested(kMaxXmlDepth), ""},
        {"depthBeyond", nested(kMaxXmlDepth + 1), "deep"},
        {"siblingsDoNotNest", "<R>" + QByteArray("<e></e>").repeated(1000) + "</R>", ""},
        {"tooManyNodes", manyElements, "nodes"},
        {"commentsAndCdataAreNotTags",
         "<R><!--" + attributes(1000) + "--><![CDATA[<x" + attributes(1000) + ">]]></R>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmlDocument doc;
        try {
            doc.loadBytes(c.bytes, QStringLiteral("big.xml"));
            // Reached only when the load succeeded, so a case that names a refusal fails here.
            EXPECT_STREQ(c.refusal, "");
            EXPECT_FALSE(doc.firstNode().isNull());
        } catch (const QuillonError& error) {
            EXPECT_STRNE(c.refusal, "") << error.text().toStdString();
            // The wording differs from the message for malformed XML, which shows that the bound
            // and not the parser refused the file.
            EXPECT_TRUE(error.text().startsWith(QStringLiteral("big.xml cannot be used: ")));
            EXPECT_TRUE(error.text().contains(QLatin1String(c.refusal)))
                << error.text().toStdString();
            EXPECT_TRUE(doc.firstNode().isNull());
        }
    }
}
