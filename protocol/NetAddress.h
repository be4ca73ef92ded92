#pragma once
// Device addresses of the network updaters: IPv4 in dotted form and a port. Standard C++ only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace SerUpdate {

// An IPv4 address, most significant number first.
using TIpv4Address = std::array<std::uint8_t, 4>;
// "192.168.0.88".
std::string ipv4Text(const TIpv4Address& address);
// The address in host byte order, and back.
std::uint32_t hostOrder(const TIpv4Address& address);
TIpv4Address ipv4Of(std::uint32_t address);

// An IPv4 address and port in host byte order.
struct TNetEndpoint {
    std::uint32_t Address = 0;
    std::uint16_t Port = 0;
    bool operator==(const TNetEndpoint&) const = default;
};

// Reads four decimal numbers 0 to 255 separated by dots (leading zeros are decimal: "010" is 10);
// nothing for any other text.
std::optional<std::uint32_t> parseIPv4Address(std::string_view text);
// Reads a decimal port 1 to 65535; nothing for any other text.
std::optional<std::uint16_t> parsePortNumber(std::string_view text);
// "a.b.c.d".
std::string addressText(std::uint32_t address);
// "a.b.c.d:port".
std::string endpointText(const TNetEndpoint& endpoint);
// True for an address no device can have: 0.0.0.0/8, multicast, reserved and broadcast.
bool isUnusableDeviceAddress(std::uint32_t address);

} // namespace SerUpdate
