#pragma once
// The result line an updater prints, with its port= key: before reason= on an error line (reason=
// stays last), at the end of a line without a reason.

#include <string>

namespace UpdaterTest {

inline std::string withPort(const std::string& line, const std::string& port) {
    // port= stands after the code, before the optional differs_at= and the last key, reason=.
    auto at = line.find(" differs_at=");
    if (at == std::string::npos)
        at = line.find(" reason=");
    if (at == std::string::npos)
        return line + " port=" + port;
    return line.substr(0, at) + " port=" + port + line.substr(at);
}

} // namespace UpdaterTest
