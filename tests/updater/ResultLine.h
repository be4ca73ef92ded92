#pragma once
// The result line an updater prints, with its port= key: before reason= on an error line (reason=
// stays last), at the end of a line without a reason.

#include <string>

namespace UpdaterTest {

inline std::string withPort(const std::string& line, const std::string& port) {
    const auto reason = line.find(" reason=");
    if (reason == std::string::npos)
        return line + " port=" + port;
    return line.substr(0, reason) + " port=" + port + line.substr(reason);
}

} // namespace UpdaterTest
