#pragma once
// The serial ports present, for --list-ports: path, COM name from the fixed table, USB identity
// and whether this user may open the port. Standard C++ only; one implementation per platform.

#include <string>
#include <vector>

namespace SerUpdate {

// One serial port; "-" stands for what is unknown.
struct TPortInfo {
    std::string Path;
    std::string ComName;
    std::string UsbId; // vendor:product, four hex digits each
    std::string Serial;
    std::string Product;
    std::string Access; // "ok", "no permission" or "busy"
};

// The ports present below devFolder, in table order; USB facts come from sysFolder. Opening a
// node finds out whether it is present and may be used; nothing is sent.
std::vector<TPortInfo> listSerialPorts(const std::string& devFolder = "/dev",
                                       const std::string& sysFolder = "/sys");
// "COMn" for a device name of the fixed table (ttyS0 is COM1, ttyUSB0 COM33, ttyACM0 COM65),
// "-" for any other.
std::string comNameForDevice(const std::string& deviceName);
// One tab-separated line per port.
std::string formatPortList(const std::vector<TPortInfo>& ports);

} // namespace SerUpdate
