#include "PortList.h"

#include "SerialPorts.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace SerUpdate {

namespace {

// "ok", "no permission", "busy", or nothing when the node is not a present serial port.
std::optional<std::string> accessText(const std::string& path) {
    switch (Quillon::portAccessFromError(Quillon::probePortError(path))) {
    case Quillon::PortAccess::Free:
        return "ok";
    case Quillon::PortAccess::NoPermission:
        return "no permission";
    case Quillon::PortAccess::Busy:
        return "busy";
    case Quillon::PortAccess::Absent:
        break;
    }
    return std::nullopt;
}

// A fact for the tab-separated list: "-" when unknown, no tabs.
std::string listed(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text.empty() ? "-" : text;
}

} // namespace

std::string comNameForDevice(const std::string& deviceName) {
    const std::optional<int> number = Quillon::comNumberOfDevice(deviceName);
    return number ? "COM" + std::to_string(*number) : "-";
}

std::vector<TPortInfo> listSerialPorts(const std::string& devFolder, const std::string& sysFolder) {
    namespace fs = std::filesystem;
    std::vector<std::pair<Quillon::SerialDeviceName, std::string>> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(devFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (const auto device = Quillon::serialDeviceName(name))
            names.push_back({*device, name});
    }
    std::sort(names.begin(), names.end());
    std::vector<TPortInfo> ports;
    for (const auto& [order, name] : names) {
        TPortInfo port{
            (fs::path(devFolder) / name).string(), comNameForDevice(name), "-", "-", "-", ""};
        const auto access = accessText(port.Path);
        if (!access)
            continue;
        port.Access = *access;
        if (const auto usb = Quillon::usbFacts(sysFolder, name)) {
            port.UsbId = listed(usb->VendorId) + ":" + listed(usb->ProductId);
            port.Serial = listed(usb->Serial);
            port.Product = listed(usb->Product);
        }
        ports.push_back(port);
    }
    return ports;
}

} // namespace SerUpdate
