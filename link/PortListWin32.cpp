// The serial ports present on Windows: the COM names of the SERIALCOMM registry key and of the
// DOS device table, each tried once to tell a free port from one in use.
#include "PortList.h"

#include "SerialPorts.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <set>

namespace SerUpdate {

namespace {

// The data of every value of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one COM name per present port.
void addRegisteredPorts(std::set<int>& numbers) {
    HKEY key{};
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameSize = sizeof name;
        char data[64] = {};
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = ::RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        if (const auto number = Quillon::comNumber(data))
            numbers.insert(*number);
    }
    ::RegCloseKey(key);
}

// The COM names among all DOS device names.
void addDosDevicePorts(std::set<int>& numbers) {
    std::string names(65536, '\0');
    DWORD length = ::QueryDosDeviceA(nullptr, names.data(), DWORD(names.size()));
    if (length == 0 && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        names.assign(1 << 20, '\0');
        length = ::QueryDosDeviceA(nullptr, names.data(), DWORD(names.size()));
    }
    for (std::size_t at = 0; at < length && names[at] != '\0';) {
        const std::string name(names.c_str() + at);
        if (const auto number = Quillon::comNumber(name))
            numbers.insert(*number);
        at += name.size() + 1;
    }
}

// "ok" or "busy"; nothing when the port cannot be opened for another reason (not there).
// Windows answers "access denied" for a port another program holds.
std::optional<std::string> probeAccess(const std::string& path) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return "ok";
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_BUSY)
        return "busy";
    return std::nullopt;
}

} // namespace

std::string comNameForDevice(const std::string& deviceName) {
    const auto number = Quillon::comNumber(deviceName);
    return number ? "COM" + std::to_string(*number) : "-";
}

// The folders are those of Linux; Windows keeps its ports in the registry and the device table.
// USB identities are not read here ("-").
std::vector<TPortInfo> listSerialPorts(const std::string&, const std::string&) {
    std::set<int> numbers;
    addRegisteredPorts(numbers);
    addDosDevicePorts(numbers);
    std::vector<TPortInfo> ports;
    for (const int number : numbers) {
        const std::string com = "COM" + std::to_string(number);
        TPortInfo port{R"(\\.\)" + com, com, "-", "-", "-", ""};
        const auto access = probeAccess(port.Path);
        if (!access)
            continue;
        port.Access = *access;
        ports.push_back(port);
    }
    return ports;
}

} // namespace SerUpdate
