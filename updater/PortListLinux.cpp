#include "PortList.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SerUpdate {

namespace fs = std::filesystem;

namespace {

struct TFamily {
    const char* Prefix;
    int FirstCom; // 0: not in the COM table
};
constexpr std::array<TFamily, 4> kFamilies = {
    {{"ttyS", 1}, {"ttyUSB", 33}, {"ttyACM", 65}, {"ttyAMA", 0}}};

// Family index and number of a device name such as ttyUSB3.
std::optional<std::pair<std::size_t, int>> splitName(const std::string& name) {
    for (std::size_t f = 0; f < kFamilies.size(); ++f) {
        const std::string prefix = kFamilies[f].Prefix;
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name.size() > prefix.size() + 3)
            continue;
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (digits.size() > 1 && digits[0] == '0')
            continue;
        return std::pair{f, std::stoi(digits)};
    }
    return std::nullopt;
}

std::string readLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return "-";
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    for (char& c : line)
        if (c == '\t')
            c = ' ';
    return line.empty() ? "-" : line;
}

// Fills the USB facts from the first folder above the tty's device that names a vendor.
void readUsbFacts(const std::string& sysFolder, const std::string& name, TPortInfo& port) {
    std::error_code error;
    fs::path dir = fs::canonical(fs::path(sysFolder) / "class" / "tty" / name / "device", error);
    const fs::path root = fs::canonical(sysFolder, error);
    if (dir.empty() || root.empty())
        return;
    for (; dir.has_relative_path() && dir != root; dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", error))
            continue;
        port.UsbId = readLine(dir / "idVendor") + ":" + readLine(dir / "idProduct");
        port.Serial = readLine(dir / "serial");
        port.Product = readLine(dir / "product");
        return;
    }
}

// "ok", "no permission", "busy", or nothing when the node is not a present serial port.
std::optional<std::string> probeAccess(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            return "no permission";
        if (errno == EBUSY)
            return "busy";
        return std::nullopt; // ENOENT, ENXIO, ENODEV, EIO: no such port
    }
    struct stat info {};
    const bool device = ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (!device)
        return std::nullopt;
    return free ? "ok" : "busy";
}

} // namespace

std::string comNameForDevice(const std::string& deviceName) {
    const auto split = splitName(deviceName);
    if (!split || kFamilies[split->first].FirstCom == 0 || split->second > 31)
        return "-";
    return "COM" + std::to_string(kFamilies[split->first].FirstCom + split->second);
}

std::vector<TPortInfo> listSerialPorts(const std::string& devFolder, const std::string& sysFolder) {
    std::vector<std::pair<std::pair<std::size_t, int>, std::string>> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(devFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (const auto split = splitName(name))
            names.push_back({*split, name});
    }
    std::sort(names.begin(), names.end());
    std::vector<TPortInfo> ports;
    for (const auto& [order, name] : names) {
        TPortInfo port{
            (fs::path(devFolder) / name).string(), comNameForDevice(name), "-", "-", "-", ""};
        const auto access = probeAccess(port.Path);
        if (!access)
            continue;
        port.Access = *access;
        readUsbFacts(sysFolder, name, port);
        ports.push_back(port);
    }
    return ports;
}

} // namespace SerUpdate
