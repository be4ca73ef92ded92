// Runs the job file's XML reader beside QXmlStreamReader: every document the reader accepts must
// be well-formed there, hold nothing the reader refuses, and give the same elements and texts.
// The job is then read from the tree, which must not fail in any other way than by refusing it.
#include "ElementXml.h"
#include "EthernetJob.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace SerUpdate;

namespace {

// Holds what QXmlStreamReader reads, built apart from the reader under test so that the two trees
// can be compared. Text also gathers the whitespace between child elements.
struct QtElement {
    std::string Name;
    std::string Text;
    std::vector<QtElement> Children;
};

// Does not return, which is why the cases below that call it unconditionally need no break.
[[noreturn]] void differ(const char* what, const QXmlStreamReader& reader) {
    std::fprintf(stderr, "accepted, but QXmlStreamReader %s (line %lld: %s)\n", what,
                 static_cast<long long>(reader.lineNumber()),
                 reader.errorString().toUtf8().constData());
    std::abort();
}

std::string utf8(QStringView text) {
    return text.toString().toUtf8().toStdString();
}

// The document as QXmlStreamReader reads it; aborts where it disagrees with an accepted one.
QtElement readWithQt(const QByteArray& bytes) {
    QXmlStreamReader reader(bytes);
    // The elements whose end has not been reached, outermost first; each is moved into its parent
    // when it ends.
    std::vector<QtElement> open;
    QtElement root;
    int roots = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Qt reports namespace declarations apart from the attributes, so an xmlns would slip
            // through if just the attributes were checked.
            if (!reader.attributes().isEmpty() || !reader.namespaceDeclarations().isEmpty())
                differ("sees attributes", reader);
            open.push_back({utf8(reader.qualifiedName()), {}, {}});
            break;
        case QXmlStreamReader::EndElement:
            if (open.size() == 1) {
                root = std::move(open.back());
                ++roots;
            } else {
                open[open.size() - 2].Children.push_back(std::move(open.back()));
            }
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA())
                differ("sees CDATA", reader);
            // Text can arrive in several pieces, for example on both sides of a comment, so it is
            // appended. Text outside the root has no element to go to.
            if (!open.empty())
                open.back().Text += utf8(reader.text());
            break;
        case QXmlStreamReader::DTD:
            differ("sees a DOCTYPE", reader);
        case QXmlStreamReader::ProcessingInstruction:
            differ("sees a processing instruction", reader);
        case QXmlStreamReader::EntityReference:
            differ("sees an entity reference", reader);
        default:
            break;
        }
    }
    // An error also ends the loop, so it is checked first; otherwise a broken document could be
    // reported as having the wrong number of roots.
    if (reader.hasError())
        differ("refuses the document", reader);
    if (roots != 1)
        differ("sees another number of root elements", reader);
    return root;
}

bool isWhitespace(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// An element with children has no text of its own in the reader's tree, while Qt keeps the
// indentation around them, so there Qt's text may be whitespace but nothing else. A leaf must
// match exactly, spaces included.
bool sameTree(const TXmlElement& mine, const QtElement& qt) {
    if (mine.Name != qt.Name || mine.Children.size() != qt.Children.size())
        return false;
    if (mine.Children.empty())
        return mine.Text == qt.Text;
    if (!mine.Text.empty() || !isWhitespace(qt.Text))
        return false;
    for (std::size_t i = 0; i < mine.Children.size(); ++i)
        if (!sameTree(mine.Children[i], qt.Children[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const TXmlResult mine = parseElementXml(bytes);
    const TJobResult job = jobFromXml(mine);
    // A result is either a job or an error message, not both or neither, and a refused document
    // cannot yield a job.
    if (job.Ok != job.Error.empty() || (job.Ok && !mine.Ok))
        std::abort();
    if (!mine.Ok) {
        // A refusal needs a message and a position counted from 1. The check ends here, since the
        // reader may refuse documents that Qt accepts.
        if (mine.Error.empty() || mine.Line < 1 || mine.Column < 1)
            std::abort();
        return 0;
    }
    const QtElement qt = readWithQt(QByteArray(bytes.data(), qsizetype(bytes.size())));
    if (!sameTree(mine.Root, qt)) {
        std::fprintf(stderr, "accepted, but QXmlStreamReader reads other elements or texts\n");
        std::abort();
    }
    return 0;
}
