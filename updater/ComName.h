#pragma once
// Windows port names: "COMn" as the registry, the DOS device table and users write them.
// Standard C++ only, so that the Linux tests and fuzz targets cover it too.

#include <optional>
#include <string_view>

namespace SerUpdate {

// Highest port number Windows gives out.
inline constexpr int kMaxComNumber = 256;

// n of "COMn" (any case; n from 1 to 256, no leading zero); nothing for any other text.
inline std::optional<int> comPortNumber(std::string_view name) {
    if (name.size() < 4 || name.size() > 6 || name[3] == '0')
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if ((name[i] & ~0x20) != "COM"[i])
            return std::nullopt;
    int number = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number <= kMaxComNumber ? std::optional<int>(number) : std::nullopt;
}

} // namespace SerUpdate
