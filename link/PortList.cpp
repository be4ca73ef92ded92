// The port list as --list-ports prints it, the same on every platform.
#include "PortList.h"

namespace SerUpdate {

std::string formatPortList(const std::vector<TPortInfo>& ports) {
    std::string text;
    for (const TPortInfo& p : ports)
        text += p.Path + '\t' + p.ComName + '\t' + p.UsbId + '\t' + p.Serial + '\t' + p.Product +
                '\t' + p.Access + '\n';
    return text;
}

} // namespace SerUpdate
