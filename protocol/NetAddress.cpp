#include "NetAddress.h"

#include "Ipv4Text.h"

namespace SerUpdate {

namespace {

// A decimal number of 1 to digits digits, at most high; nothing otherwise.
std::optional<std::uint32_t> decimal(std::string_view text, std::size_t digits,
                                     std::uint32_t high) {
    if (text.empty() || text.size() > digits)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint32_t(c - '0');
    }
    if (value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint32_t> parseIPv4Address(std::string_view text) {
    return Quillon::parseStrictIpv4(text);
}

std::optional<std::uint16_t> parsePortNumber(std::string_view text) {
    const auto value = decimal(text, 5, 65535);
    if (!value || *value == 0)
        return std::nullopt;
    return std::uint16_t(*value);
}

std::string addressText(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." +
           std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF);
}

std::string endpointText(const TNetEndpoint& endpoint) {
    return addressText(endpoint.Address) + ":" + std::to_string(endpoint.Port);
}

bool isUnusableDeviceAddress(std::uint32_t address) {
    const std::uint32_t first = address >> 24;
    return first == 0 || first >= 224;
}

std::uint32_t hostOrder(const TIpv4Address& address) {
    return std::uint32_t(address[0]) << 24 | std::uint32_t(address[1]) << 16 |
           std::uint32_t(address[2]) << 8 | address[3];
}

TIpv4Address ipv4Of(std::uint32_t address) {
    return {std::uint8_t(address >> 24), std::uint8_t(address >> 16), std::uint8_t(address >> 8),
            std::uint8_t(address)};
}

std::string ipv4Text(const TIpv4Address& address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

} // namespace SerUpdate
