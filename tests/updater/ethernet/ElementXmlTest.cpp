// The element-only XML reader of the job file: what it takes, what it refuses although XML allows
// it, every malformed document, and the rules for the file itself.
#include "ElementXml.h"

#include "support/MalformedXml.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace SerUpdate;

namespace {

// A tree in one line: name(text) for an element without children, name[child child] otherwise.
std::string shape(const TXmlElement& element) {
    // Text is shown only for an element without children, so a[b(1) c()] says nothing about text
    // that a itself may hold.
    if (element.Children.empty())
        return element.Name + "(" + element.Text + ")";
    std::string text = element.Name + "[";
    // The last child is recognised by its address, which works because the loop takes references
    // into the vector. It gets the closing bracket and the others a space: <a><b>1</b><c/></a>
    // becomes a[b(1) c()].
    for (const TXmlElement& child : element.Children)
        text += shape(child) + (&child == &element.Children.back() ? "]" : " ");
    return text;
}

// nested(2) is <e><e></e></e>: the count includes the outermost element, so the argument can be
// compared directly with kMaxXmlDepth.
std::string nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<e>";
        close = "</e>" + close;
    }
    return open + close;
}

// The loop starts at 1 because the root counts as well: siblings(3) is <r><e/><e/></r>, three
// elements in all.
std::string siblings(int count) {
    std::string text = "<r>";
    for (int i = 1; i < count; ++i)
        text += "<e/>";
    return text + "</r>";
}

TEST(ElementXml, ReadsElementsTextsReferencesAndComments) {
    // Several rows are pairs that a change could easily mix up. A literal carriage return becomes
    // a line feed, but one written as a reference stays. White space between children is dropped,
    // even when written as references, but kept in an element without children. Comments vanish
    // and the text around them is joined. "]] ]>" is plain text because the three characters do
    // not stand together. The literals with \x9F are split because the following "e" would
    // otherwise be read as another hex digit.
    const struct {
        std::string document;
        std::string tree;
    } cases[] = {
        {"<a/>", "a()"},
        {"<a>x</a>", "a(x)"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes'?>\n<a>x</a>\n", "a(x)"},
        {"<?xml version='1.0'?><a/>", "a()"},
        {"\xEF\xBB\xBF<a>bom</a>", "a(bom)"},
        {"<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x20AC;&#128512;</a>",
         "a(<>&\"'AB\xE2\x82\xAC\xF0\x9F\x98\x80)"},
        {"<a>&#x00043;&#0067;</a>", "a(CC)"},
        {"<a>x\r\ny\rz\n</a>", "a(x\ny\nz\n)"},
        {"<a>&#13;&#xD;&#10;</a>", "a(\r\r\n)"},
        {"<!-- c --><a><!--x-->t<!--y-->u</a><!-- - d -->\n", "a(tu)"},
        {"<a>\n  <b>1</b>\n  <c/>\n\t<d> </d></a>", "a[b(1) c() d( )]"},
        {"<a\n><b\t/></a >", "a[b()]"},
        {"<a>Gr\xC3\xBC\xC3\x9F"
         "e \xF0\x9D\x84\x9E</a>",
         "a(Gr\xC3\xBC\xC3\x9F"
         "e \xF0\x9D\x84\x9E)"},
        {"<_a.b-1><C9/></_a.b-1>", "_a.b-1[C9()]"},
        {"<a>1 > 0 ]] ]></a>", "a(1 > 0 ]] ]>)"},
        {"<a>&#x20;<b/>&#9;</a>", "a[b()]"},
        {"<a>\x7F\xC2\x85</a>", "a(\x7F\xC2\x85)"},
    };
    // EXPECT rather than ASSERT, so one wrong case does not hide the ones after it; the document
    // is printed to tell them apart.
    for (const auto& c : cases) {
        const TXmlResult result = parseElementXml(c.document);
        EXPECT_TRUE(result.Ok) << c.document << ": " << result.Describe();
        EXPECT_EQ(shape(result.Root), c.tree) << c.document;
    }
}

TEST(ElementXml, ElementsKnowTheirLinesWhateverTheLineEnds) {
    const TXmlResult result = parseElementXml("<a>\n<b/>\r\n<c/>\r<d>\n\n</d><e/></a>");
    ASSERT_TRUE(result.Ok) << result.Describe();
    const auto& children = result.Root.Children;
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(result.Root.Line, 1);
    EXPECT_EQ(children[0].Line, 2);
    EXPECT_EQ(children[1].Line, 3);
    EXPECT_EQ(children[2].Line, 4);
    EXPECT_EQ(children[3].Line, 6);
}

// Well-formed XML that a job file never needs, refused with a message that says what it is.
TEST(ElementXml, RefusesWhatAnElementOnlyDocumentDoesNotHold) {
    // The message is only a fragment that must occur somewhere in Error, so the wording around it
    // may change. The UTF-16 row gives its length of 10 because the bytes contain zeros, at which
    // a plain literal would be cut off.
    const struct {
        std::string document;
        std::string message;
    } cases[] = {
        {"<!DOCTYPE a><a/>", "DOCTYPE"},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "DOCTYPE"},
        {"<a b=\"1\"/>", "attributes"},
        {"<a\nb='1'>x</a>", "attributes"},
        {"<a xmlns=\"urn:x\"/>", "attributes"},
        {"<a><![CDATA[x]]></a>", "CDATA"},
        {"<?pi x?><a/>", "processing instructions"},
        {"<?xml-stylesheet href=\"s\"?><a/>", "processing instructions"},
        {"<a><?pi?></a>", "processing instructions"},
        {"<a/><?pi?>", "processing instructions"},
        {"<a>&nbsp;</a>", "entity &nbsp;"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "encoding ISO-8859-1"},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), "UTF-16"},
        {"<?xml version=\"1.1\"?><a/>", "version 1.1"},
        {"<a>x<b/></a>", "text beside"},
        {"<a><b/>x</a>", "text beside"},
        {"<a><b/>&#65;</a>", "text beside"},
        {"<p:a/>", "names"},
        {"<\xC3\xA4/>", "element name"},
        {"<a\xC3\xA4/>", "names"},
        {nested(kMaxXmlDepth + 1), "nested deeper"},
        {siblings(kMaxXmlElements + 1), "more than"},
    };
    for (const auto& c : cases) {
        const TXmlResult result = parseElementXml(c.document);
        EXPECT_FALSE(result.Ok) << c.document;
        EXPECT_NE(result.Error.find(c.message), std::string::npos)
            << c.document << ": " << result.Describe();
    }
    // The limits themselves are still accepted; the last two rows above are one past them.
    // Together they pin each limit to the exact count.
    EXPECT_TRUE(parseElementXml(nested(kMaxXmlDepth)).Ok);
    EXPECT_TRUE(parseElementXml(siblings(kMaxXmlElements)).Ok);
}

// Only the refusal is checked here, not the message, so the reader is free to choose which fault
// it reports first.
TEST(ElementXml, RefusesEveryMalformedDocument) {
    // The character references probe the edges of the number range: a surrogate (D800), the first
    // value past the last code point (110000), and twenty nines, which do not fit into 64 bits and
    // could wrap round to a valid character if the digits were added up unchecked. FFFE and 110000
    // come again as raw UTF-8, since that takes another way in. The row with a zero byte needs its
    // explicit length of 8.
    const std::vector<std::string> ownCases = {
        "",
        " \n",
        "x",
        "<a>",
        "</a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a/><b/>",
        "<a/>x",
        "<1a/>",
        "< a/>",
        "<a/ >",
        "<a></a b>",
        "<a>1<2</a>",
        "<a>&</a>",
        "<a>&amp</a>",
        "<a>&#;</a>",
        "<a>&#x;</a>",
        "<a>&#12a;</a>",
        "<a>&#X43;</a>",
        "<a>&#xD800;</a>",
        "<a>&#x110000;</a>",
        "<a>&#99999999999999999999;</a>",
        "<a>&#xFFFE;</a>",
        "<a>&#1;</a>",
        "<a>\xEF\xBF\xBE</a>",
        "<a>\xF4\x90\x80\x80</a>",
        std::string("<a>\0</a>", 8),
        "<!-- a -- b --><a/>",
        "<!-- a ---><a/>",
        "<!-- a <a/>",
        "<a><!-- \x01 --></a>",
        "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>",
        "<?xml?><a/>",
        "<?xml encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
        "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"1.0\"><a/>",
        "<?xml version=1.0?><a/>",
        "<a></a><!DOCTYPE a>",
        "<a><!ELEMENT a ANY></a>",
    };
    for (const std::string& document : ownCases)
        EXPECT_FALSE(parseElementXml(document).Ok) << document;
    // The shared cases come on top of the reader's own; kind names the failing one, as the bytes
    // may not be printable.
    for (const auto& c : QuillonTest::Malformed_Xml("a", "<b>1</b>"))
        EXPECT_FALSE(parseElementXml(c.bytes.toStdString()).Ok) << c.kind;
}

TEST(ElementXml, SaysWhereTheFaultIs) {
    const TXmlResult result = parseElementXml("<a>\n  <b c='1'/>\n</a>");
    EXPECT_EQ(result.Describe(), "line 2, column 6: attributes are not allowed");
    // Two characters of two bytes each stand before the closing tag, so it starts at column 3;
    // counting bytes would give 5.
    const TXmlResult mismatch = parseElementXml("<a>\n\xC3\xA4\xC3\xA4</b>");
    EXPECT_EQ(mismatch.Line, 2);
    EXPECT_EQ(mismatch.Column, 3) << "columns count characters, not bytes";
}

// Each test gets its own temporary directory, which QTemporaryDir removes with its contents when
// the fixture is destroyed.
class ElementXmlFile : public ::testing::Test {
protected:
    std::string path(const char* name) const {
        return dir.filePath(QString::fromLatin1(name)).toStdString();
    }
    void write(const char* name, const std::string& bytes) const {
        // The stream is a temporary and is closed at the end of this statement, so the file is
        // complete before the caller goes on to read or resize it.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    QTemporaryDir dir;
};

TEST_F(ElementXmlFile, OnlyARegularFileOfAtMost16MiBIsRead) {
    write("job.xml", "<a>x</a>");
    write("empty.xml", "");
    std::filesystem::create_directory(path("folder.xml"));
    // Opening a pipe that has no writer blocks by default, so a reader that opened it like an
    // ordinary file would hang here instead of failing. ASSERT, because without the pipe the row
    // below would test a missing file.
    ASSERT_EQ(::mkfifo(path("fifo.xml").c_str(), 0600), 0);
    // A sparse file one byte over the limit, and one just at it that ends in whitespace.
    write("big.xml", "<a/>");
    // The added bytes read as zeros, which are not valid XML either; the expected message shows
    // that the size is what gets reported.
    std::filesystem::resize_file(path("big.xml"), kMaxXmlFileSize + 1);
    std::string limit = "<a>x</a>";
    // Line feeds after the root element are allowed, so the padded document stays well-formed and
    // only its size is put to the test.
    limit.resize(kMaxXmlFileSize, '\n');
    write("limit.xml", limit);

    EXPECT_TRUE(readElementXmlFile(path("job.xml")).Ok);
    EXPECT_TRUE(readElementXmlFile(path("limit.xml")).Ok);
    const struct {
        const char* name;
        const char* error;
    } refused[] = {
        {"missing.xml", "missing or unreadable"}, {"empty.xml", "empty"},
        {"folder.xml", "not a regular file"},     {"fifo.xml", "not a regular file"},
        {"big.xml", "larger than 16 MiB"},
    };
    for (const auto& r : refused) {
        const TXmlResult result = readElementXmlFile(path(r.name));
        EXPECT_FALSE(result.Ok) << r.name;
        // Describe is compared in full: for a fault of the file itself it gives the bare message,
        // without the line and column that a fault in the document carries.
        EXPECT_EQ(result.Describe(), r.error) << r.name;
    }
}

} // namespace
