// Feeds arbitrary bytes to the language-file reader (decoding, lines, entries) and checks what
// it takes from them.
#include "language/LangFile.h"

#include <cstdlib>

using namespace Quillon;

namespace {

constexpr int kRows = 600;
const QChar kMark(0x00B6);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& line : Split_Lang_Lines(Decode_Lang_Bytes(bytes))) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            std::abort();
        const std::optional<LangEntry> entry = Parse_Lang_Line(line, kRows);
        // "STR5 = ¶" sets an empty text; no mark is ever left in one.
        if (entry && (entry->row < 0 || entry->row >= kRows || entry->text.contains(kMark)))
            std::abort();
    }
    return 0;
}
