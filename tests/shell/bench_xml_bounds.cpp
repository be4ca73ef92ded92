// Reads the worst XML files below the 16 MiB cap (an element with as many attributes as fit, the
// most attributes one element may hold repeated up to the node bound, the deepest nesting, text
// only) and prints how long each read or refusal took. Every one should end well within a second.
#include "shell/Files.h"
#include "shell/QuillonError.h"
#include "shell/XmlDocument.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace Quillon;

namespace {

QByteArray attributes(int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "=\"\"";
    return text;
}

void measure(const char* name, const QByteArray& bytes) {
    XmlDocument doc;
    QElapsedTimer clock;
    clock.start();
    const char* outcome = "read";
    try {
        doc.loadBytes(bytes, QStringLiteral("bench.xml"));
    } catch (const QuillonError&) {
        outcome = "refused";
    }
    std::printf("%-44s %9.2f MiB  %-7s %7lld ms\n", name, double(bytes.size()) / (1024.0 * 1024.0),
                outcome, static_cast<long long>(clock.elapsed()));
}

} // namespace

int main() {
    const qint64 cap = kMaxXmlFileBytes - 64;
    QByteArray bomb = "<R";
    for (int i = 0; bomb.size() < cap; ++i)
        bomb += " a" + QByteArray::number(i) + "=\"\"";
    measure("one element, attributes up to the cap", bomb + "/>");

    const QByteArray element = "<e" + attributes(kMaxXmlAttributes) + "/>";
    const int elements = kMaxXmlNodes / (kMaxXmlAttributes + 1);
    measure("elements of 256 attributes, up to the nodes",
            "<R>" + element.repeated(elements) + "</R>");

    QByteArray manyNodes = "<R>";
    while (manyNodes.size() < cap)
        manyNodes += "<e/>";
    measure("empty elements up to the cap", manyNodes + "</R>");

    measure("nesting at the depth bound",
            QByteArray("<e>").repeated(kMaxXmlDepth) + QByteArray("</e>").repeated(kMaxXmlDepth));
    measure("one text up to the cap", "<R>" + QByteArray(cap, 'x') + "</R>");
    measure("one comment up to the cap", "<R><!--" + QByteArray(cap, 'x') + "--></R>");
    return 0;
}
