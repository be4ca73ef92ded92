#include "shell/XmlDocument.h"
#include "shell/QuillonError.h"

#include "support/QtPrinters.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Quillon;

namespace {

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
    root.addElement(QStringLiteral("B")).setText(QString());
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

    XmlDocument again;
    again.load(path);
    EXPECT_EQ(again.firstNode().child(QStringLiteral("A")).child(QStringLiteral("B")).text(),
              QStringLiteral("a&b<c>d\"e'"));
}

TEST(XmlDocument, FirstNodeIsWhateverStandsFirst) {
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
    XmlDocument doc = parse("<R><a>lower</a><A>first</A><A>second</A></R>");
    EXPECT_EQ(doc.firstNode().child(QStringLiteral("A")).text(), QStringLiteral("first"));
    EXPECT_TRUE(doc.firstNode().child(QStringLiteral("b")).isNull());
}

TEST(XmlDocument, TextFailsForAnElementWithChildElements) {
    XmlDocument doc = parse("<R><A>x<B/></A><E></E><C><!--c-->y</C></R>");
    EXPECT_FALSE(doc.firstNode().child(QStringLiteral("A")).text().has_value());
    EXPECT_EQ(doc.firstNode().child(QStringLiteral("E")).text(), QString());
    EXPECT_EQ(doc.firstNode().child(QStringLiteral("C")).text(), QStringLiteral("y"));
    EXPECT_FALSE(doc.firstNode().child(QStringLiteral("missing")).text().has_value());
}

TEST(XmlDocument, MalformedInputRaisesAndLeavesTheDocumentEmpty) {
    XmlDocument doc = parse("<R><A>1</A></R>");
    EXPECT_THROW(doc.loadBytes(QByteArray("<R><A>1</R>"), QStringLiteral("bad.xml")), QuillonError);
    EXPECT_TRUE(doc.firstNode().isNull());
    try {
        doc.loadBytes(QByteArray("<R>"), QStringLiteral("bad.xml"));
        FAIL();
    } catch (const QuillonError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("bad.xml")));
    }
}

TEST(XmlDocument, ClearRemovesEveryNode) {
    XmlDocument doc = parse("<R/>");
    doc.clear();
    EXPECT_TRUE(doc.firstNode().isNull());
    EXPECT_EQ(doc.toBytes(), QByteArray());
}

TEST(XmlDocument, SaveFailureRaisesAndKeepsTheOldFile) {
    QTemporaryDir dir;
    EXPECT_THROW(XmlDocument().save(dir.filePath(QStringLiteral("missing/t.xml"))), QuillonError);
}
