#pragma once
// What both programs know about serial ports, in one place: the COM table that maps COM numbers
// onto Linux devices, COM names, the access probe and the USB facts from sysfs. Standard C++;
// the probe and sysfs parts are for Linux.
//
// The table: COM1..32 = ttyS0..31, COM33..64 = ttyUSB0..31, COM65..96 = ttyACM0..31. ttyAMA
// devices (the on-board UARTs of ARM boards) are listed as ports but have no COM number.

#include <optional>
#include <string>
#include <string_view>

namespace Quillon {

// The COM numbers that have a device: 1 to kComPortCount.
inline constexpr int kComPortCount = 96;
// Highest port number Windows gives out; Windows names COM ports up to it.
inline constexpr int kMaxWindowsComNumber = 256;

// n of "COMn" (any case, no leading zero, n from 1 to 256, the names Windows gives out);
// nothing for any other text.
std::optional<int> comNumber(std::string_view name);
// n of "\\.\COMn" (the Windows device path of COMn, any case); nothing for any other text.
std::optional<int> comNumberOfDevicePath(std::string_view name);

// A device name of the serial families (ttyS3, ttyUSB0, ttyACM12, ttyAMA0): the family's place
// in the table (0 ttyS, 1 ttyUSB, 2 ttyACM, 3 ttyAMA) and the device's index.
struct SerialDeviceName {
    int family;
    int index;
    auto operator<=>(const SerialDeviceName&) const = default;
};
std::optional<SerialDeviceName> serialDeviceName(std::string_view deviceName);

// The device name of COM port `number` ("ttyUSB0" for 33); nothing outside 1..96.
std::optional<std::string> comDeviceName(int number);
// The COM number of a device name of the table (34 for "ttyUSB1"); nothing for any other.
std::optional<int> comNumberOfDevice(std::string_view deviceName);

// The device a port name means on Linux: "\\.\COMn" of the table (the form the configurator
// passes and the command line makes of "COMn") becomes deviceFolder/<device>; any other name is
// taken as it is (a device path).
std::string comDevicePath(const std::string& portName, const std::string& deviceFolder = "/dev");

// How a serial device may be used.
enum class PortAccess {
    Absent,       // no such device, not a character device, or a node without hardware behind it
    Free,         // this user may open it and no program holds it
    NoPermission, // present, but this user may not open it
    Busy          // present, and another program holds it
};

// Opens the device at `path` as the updater will, without sending anything, and closes it at
// once: 0 when it is a character device this user may open and no program holds its lock,
// otherwise the errno of the failure (ENOTTY for a file that is no character device, EBUSY for
// a held lock).
int probePortError(const std::string& path);
// What such an errno means.
PortAccess portAccessFromError(int error);

// The USB device behind a tty, from sysfs: the nearest folder above the tty's device that
// names a vendor. Each fact is the first line of its file, trailing blanks removed, empty when
// the file is missing.
struct UsbFacts {
    std::string VendorId;
    std::string ProductId;
    std::string Serial;
    std::string Product;
};
std::optional<UsbFacts> usbFacts(const std::string& sysFolder, const std::string& ttyName);

} // namespace Quillon
