// Feeds arbitrary bytes to the parameter-file reader and the bank builder, and checks the
// invariants of what they build.
#include "configurations/ParameterFile.h"
#include "configurations/ParameterTable.h"
#include "image/USaveBincc.h"
#include "shell/QuillonError.h"

#include <cstdlib>

using namespace Quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const ParameterValues values = ParameterFile::From_Bytes(bytes).Values();
        const BankFiles bank = Build_Bank(&values);
        if (bank.image.size() != kBankImageSize || bank.list.size() != kBankListSize)
            std::abort();
        const auto byte = [&bank](int i) {
            return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bank.image[i]));
        };
        std::uint32_t sum = 0;
        for (int i = 0; i < kBankImageSize - 4; ++i)
            sum += byte(i);
        const std::uint32_t stored =
            byte(2044) | byte(2045) << 8 | byte(2046) << 16 | byte(2047) << 24;
        if (sum != stored || bank.list[0] != 4 || bank.list[1] != 0)
            std::abort();
    } catch (const QuillonError&) {
        // not well-formed: the reader's documented outcome
    }
    return 0;
}
