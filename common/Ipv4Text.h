#pragma once
// The one core of every dotted IPv4 reader: the text split at its first three dots. Its fronts
// differ on purpose: the update dialog's reader trims the parts and takes any whole number
// (configurator/update/UComon.h, Split_IP_Address), the command lines and the job file take four
// plain decimal numbers only (updater/NetAddress.h). Standard C++ only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Quillon {

// A text split at its first three dots: the pieces before them and, as the fourth, all of the
// rest (further dots included). Found counts the dots found (0 to 3); the pieces after the last
// dot found are empty, except the one that holds the rest.
struct Ipv4Pieces {
    std::array<std::string_view, 4> Part{};
    std::size_t Found = 0;
};

inline Ipv4Pieces splitIpv4(std::string_view text) {
    Ipv4Pieces pieces;
    for (; pieces.Found < 3; ++pieces.Found) {
        const std::size_t dot = text.find('.');
        if (dot == std::string_view::npos)
            break;
        pieces.Part[pieces.Found] = text.substr(0, dot);
        text.remove_prefix(dot + 1);
    }
    pieces.Part[pieces.Found] = text;
    return pieces;
}

// A part of the strict form: one to three decimal digits, 255 at most (leading zeros are
// decimal).
inline std::optional<unsigned> strictIpv4Part(std::string_view part) {
    if (part.empty() || part.size() > 3)
        return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    return value <= 255 ? std::optional<unsigned>(value) : std::nullopt;
}

// The strict form: four parts of strictIpv4Part with dots between, as a number in host order.
inline std::optional<std::uint32_t> parseStrictIpv4(std::string_view text) {
    const Ipv4Pieces pieces = splitIpv4(text);
    if (pieces.Found != 3)
        return std::nullopt;
    std::uint32_t address = 0;
    for (std::string_view part : pieces.Part) {
        const std::optional<unsigned> value = strictIpv4Part(part);
        if (!value)
            return std::nullopt;
        address = address << 8 | *value;
    }
    return address;
}

} // namespace Quillon
