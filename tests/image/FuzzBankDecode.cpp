// Feeds arbitrary bytes to the bank file decoder. Whatever decodes is turned into the parameter
// file an import writes, read back as the update step reads it and built again: the bank file of
// its kind must come out byte for byte.
#include "BankFormat.h"
#include "configurations/ParameterFile.h"
#include "configurations/ParameterTable.h"
#include "image/USaveBincc.h"

#include <cstdlib>
#include <span>

using namespace Quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DecodedBank bank = Decode_Bank(std::span(data, size));
    if (!bank.ok()) {
        if (!bank.parameters.empty() || bank.error.empty())
            std::abort();
        return 0;
    }
    const std::vector<std::string> texts = Parameter_File_Texts(bank);
    ParameterTexts file;
    for (std::size_t i = 0; i < texts.size(); ++i)
        file.Set(QLatin1String(kParameterTable[i].key), QString::fromStdString(texts[i]));
    const ParameterValues values = ParameterFile::From_Bytes(Parameter_File_Bytes(file)).Values();
    const BankFiles built = Build_Bank(&values);
    const QByteArray& expected = bank.kind == BankKind::List ? built.list : built.image;
    const QByteArray given(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (expected != given)
        std::abort();
    return 0;
}
