// An updater's reading output and progress lines from any bytes: the parser keeps only
// well-formed KEY=VALUE lines and one result line, and never fails.
#include "update/UnitRead.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Quillon::ReadOutput output = Quillon::Parse_Read_Output(bytes);
    for (const auto& [key, value] : output.values) {
        if (key.isEmpty() || key.contains(QLatin1Char('=')) || value.contains(QLatin1Char('\n')))
            std::abort();
    }
    if (output.Has_Result() && !output.result.contains(QStringLiteral("result")))
        std::abort();
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const std::optional<int> percent = Quillon::Progress_Percent(line);
        if (percent && (*percent < 0 || *percent > 100))
            std::abort();
    }
    return 0;
}
