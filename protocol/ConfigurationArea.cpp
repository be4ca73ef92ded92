#include "ConfigurationArea.h"

#include "BankFormat.h"

#include <algorithm>

namespace SerUpdate {

namespace {

constexpr std::uint8_t kErased = 0xFF;

ConfigurationReading invalid(std::string error) {
    ConfigurationReading reading;
    reading.status = ConfigurationStatus::Invalid;
    reading.error = std::move(error);
    return reading;
}

// The old hardware's area holds a list only when it starts with the list's value 4 and more than
// that value was written after it.
bool holdsBankList(std::span<const std::uint8_t> list) {
    static constexpr std::uint8_t kMarker[] = {4, 0, 0, 0};
    const auto values = list.subspan(std::size(kMarker));
    return std::equal(std::begin(kMarker), std::end(kMarker), list.begin()) &&
           !std::all_of(values.begin(), values.end(), [](std::uint8_t b) { return b == kErased; });
}

} // namespace

ConfigurationReading Read_Configuration(std::span<const std::uint8_t> area,
                                        ConfigurationKind kind) {
    const bool list = kind == ConfigurationKind::BankList;
    const std::size_t size = list ? Quillon::kBankListSize : Quillon::kBankImageSize;
    if (area.size() < size)
        return invalid("the configuration area read holds " + std::to_string(area.size()) +
                       " bytes, fewer than the " + std::to_string(size) + " of its bank file");
    const auto bank = area.first(size);
    if (list && !holdsBankList(bank))
        return {};
    // An erased image area: nothing was ever written there.
    if (std::all_of(bank.begin(), bank.end(), [](std::uint8_t b) { return b == kErased; }))
        return {};
    const Quillon::DecodedBank decoded =
        list ? Quillon::Decode_Bank_List(bank) : Quillon::Decode_Bank_Image(bank);
    if (!decoded.ok())
        return invalid(decoded.error);
    ConfigurationReading reading;
    reading.status = ConfigurationStatus::Present;
    reading.bank.assign(bank.begin(), bank.end());
    for (const Quillon::BankParameter& parameter : Quillon::Decided_Parameters(decoded))
        reading.lines.push_back(parameter.key + "=" + parameter.value);
    return reading;
}

} // namespace SerUpdate
