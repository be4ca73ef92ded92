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
        const ParameterFile file = ParameterFile::From_Bytes(bytes);
        for (const ParameterRow& row : kParameterTable)
            (void)file.Text(QLatin1String(row.key));
        Build_Bank_List_From(&file);
        Default_Parameters();
        Load_Parameters_From(file);
        if (Build_Image(0) != kBankImageSize || Bank_List_Length != kBankListSize)
            std::abort();
        std::uint32_t sum = 0;
        for (int i = 0; i < kBankImageSize - 4; ++i)
            sum += Bank_Image[static_cast<std::size_t>(i)];
        const std::uint32_t stored = Bank_Image[2044] | Bank_Image[2045] << 8 |
                                     Bank_Image[2046] << 16 |
                                     static_cast<std::uint32_t>(Bank_Image[2047]) << 24;
        if (sum != stored || Bank_List[0] != 4 || Bank_List[1] != 0)
            std::abort();
    } catch (const QuillonError&) {
        // not well-formed: the reader's documented outcome
    }
    return 0;
}
