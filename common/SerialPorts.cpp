/*
 * Translates between COM numbers and Linux tty names, and finds out whether a port can be opened
 * and which USB device stands behind it. The name functions are pure text work on one family table
 * and touch no device. A probe's errno value goes through portAccessFromError to become a state,
 * and usbFacts reads sysfs on its own.
 */
#include "SerialPorts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Quillon {

namespace {

struct Family {
    const char* prefix;
    int firstCom; // 0: no COM numbers
};
// comDeviceName finds the family by dividing by kPortsPerFamily, while comNumberOfDevice adds
// firstCom, so each numbered family must start at 32 times its position plus 1. The position also
// becomes SerialDeviceName's family.
constexpr std::array<Family, 4> kFamilies = {
    {{"ttyS", 1}, {"ttyUSB", 33}, {"ttyACM", 65}, {"ttyAMA", 0}}};
constexpr int kPortsPerFamily = 32;

// The value of a decimal number without a leading zero, of at most `maxDigits` digits.
std::optional<int> plainNumber(std::string_view digits, std::size_t maxDigits) {
    // Refusing leading zeros gives each number a single spelling: "0" passes, "07" does not. The
    // digit limit also keeps the value from overflowing.
    if (digits.empty() || digits.size() > maxDigits || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    // Only the text is raised to upper case, so the prefix must be given in upper case.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

} // namespace

std::optional<int> comNumber(std::string_view name) {
    if (!startsWithNoCase(name, "COM") || name.substr(3).starts_with('0'))
        return std::nullopt;
    const std::optional<int> number = plainNumber(name.substr(3), 3);
    if (!number || *number < 1 || *number > kMaxWindowsComNumber)
        return std::nullopt;
    return number;
}

std::optional<int> comNumberOfDevicePath(std::string_view name) {
    constexpr std::string_view kDevicePrefix = R"(\\.\)";
    if (!name.starts_with(kDevicePrefix))
        return std::nullopt;
    return comNumber(name.substr(kDevicePrefix.size()));
}

std::optional<SerialDeviceName> serialDeviceName(std::string_view deviceName) {
    for (std::size_t f = 0; f < kFamilies.size(); ++f) {
        const std::string_view prefix = kFamilies[f].prefix;
        if (!deviceName.starts_with(prefix))
            continue;
        // The index may reach 999 here; the limit of 32 applies only where a COM number is wanted.
        if (const std::optional<int> index = plainNumber(deviceName.substr(prefix.size()), 3))
            return SerialDeviceName{static_cast<int>(f), *index};
    }
    return std::nullopt;
}

std::optional<std::string> comDeviceName(int number) {
    if (number < 1 || number > kComPortCount)
        return std::nullopt;
    // COM numbers start at 1 and tty indexes at 0: 34 gives index 33, family 33 / 32 = 1 and port
    // 33 % 32 = 1, so ttyUSB1.
    const int index = number - 1;
    return std::string(kFamilies[static_cast<std::size_t>(index / kPortsPerFamily)].prefix) +
           std::to_string(index % kPortsPerFamily);
}

std::optional<int> comNumberOfDevice(std::string_view deviceName) {
    const std::optional<SerialDeviceName> name = serialDeviceName(deviceName);
    // Without this limit ttyUSB40 would become 33 + 40 = 73, a number that belongs to ttyACM8.
    if (!name || name->index >= kPortsPerFamily)
        return std::nullopt;
    const int first = kFamilies[static_cast<std::size_t>(name->family)].firstCom;
    return first == 0 ? std::nullopt : std::optional<int>(first + name->index);
}

std::string comDevicePath(const std::string& portName, const std::string& deviceFolder) {
    // Only the device-path form is translated. A bare COM3, or a number without a tty, comes back
    // unchanged.
    const std::optional<int> number = comNumberOfDevicePath(portName);
    const std::optional<std::string> device = number ? comDeviceName(*number) : std::nullopt;
    return device ? deviceFolder + '/' + *device : portName;
}

#ifndef _WIN32
int probePortError(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    struct stat info {};
    // Anything but a character device, such as a regular file, is reported as ENOTTY. A lock that
    // fails for a reason other than a holder counts as free.
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        error = ENOTTY;
    // Another program that uses the port holds its lock; the probe takes it only for a moment.
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : 0;
    else
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return error;
}
#endif

PortAccess portAccessFromError(int error) {
    switch (error) {
    case 0:
        return PortAccess::Free;
    case EACCES:
    case EPERM:
        return PortAccess::NoPermission;
    case EBUSY:
        return PortAccess::Busy;
    default:
        return PortAccess::Absent; // ENOENT, ENXIO, ENODEV, ENOTTY, EIO (a ttyS without a UART)
    }
}

std::optional<UsbFacts> usbFacts(const std::string& sysFolder, const std::string& ttyName) {
    namespace fs = std::filesystem;
    std::error_code error;
    // With an error code given, canonical returns an empty path on failure instead of throwing,
    // hence the tests for empty.
    const fs::path root = fs::canonical(sysFolder, error);
    if (root.empty())
        return std::nullopt;
    fs::path dir = fs::canonical(fs::path(sysFolder) / "class" / "tty" / ttyName / "device", error);
    if (dir.empty())
        return std::nullopt;
    // Only folders below the sysfs root count, so a link out of it finds nothing.
    for (; dir.has_relative_path() && dir != root; dir = dir.parent_path()) {
        // Compares whole path components, so a folder /sys2 does not pass as being below /sys.
        const auto [rootEnd, dirAt] =
            std::mismatch(root.begin(), root.end(), dir.begin(), dir.end());
        if (rootEnd != root.end())
            return std::nullopt;
        // The tty's device link can point below the USB device's own folder, so the walk climbs
        // until a folder has idVendor. A port that is not on USB reaches the root and yields
        // nothing.
        if (!fs::exists(dir / "idVendor", error))
            continue;
        return UsbFacts{firstLine(dir / "idVendor"), firstLine(dir / "idProduct"),
                        firstLine(dir / "serial"), firstLine(dir / "product")};
    }
    return std::nullopt;
}

} // namespace Quillon
