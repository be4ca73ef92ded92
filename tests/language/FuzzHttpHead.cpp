// Feeds arbitrary bytes to the reader of an HTTP answer's head and checks what it takes.
#include "language/HttpGet.h"

#include <cstdlib>

using namespace Quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<HttpHead> head = Parse_Http_Head(bytes);
    if (!head)
        return 0;
    if (head->status < 0 || head->status > 999)
        std::abort();
    for (const auto& [name, value] : head->fields) {
        if (name.isEmpty() || name.contains(':') || name.contains('\n') || value.contains('\n'))
            std::abort();
    }
    return 0;
}
