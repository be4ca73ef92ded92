// The serial-port facts both programs share (common/SerialPorts.h): COM names, the COM table,
// the device a port name means, the access probe and the USB facts from sysfs.
#include "SerialPorts.h"

#include "support/SysfsTree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Quillon;

TEST(ComName, ReadsTheNumberOfCOMnInAnyCase) {
    EXPECT_EQ(comNumber("COM1"), 1);
    EXPECT_EQ(comNumber("com7"), 7);
    EXPECT_EQ(comNumber("Com12"), 12);
    EXPECT_EQ(comNumber("COM256"), 256);
    EXPECT_EQ(comNumberOfDevicePath(R"(\\.\com33)"), 33);
}

// The near misses each break one rule, such as a leading zero (COM01) or a number above 256. The
// character \x03 differs from 'C' (0x43) only in bit 0x40, so comparing letters by their low five
// bits would let it through; "cOm+1" catches a number parser that accepts a sign.
TEST(ComName, MalformedNamesAreNoComPorts) {
    for (const char* name : {"", "COM", "COM0", "COM01", "COM257", "COM1000", "COMx", "COM1x",
                             "COM 1", "CO1", "LPT1", R"(\\.\COM1)", "COM-1", "\x03OM1", "cOm+1"})
        EXPECT_FALSE(comNumber(name)) << name;
    for (const char* name : {"COM1", R"(\\.\)", R"(\\.\COM0)", R"(\\?\COM1)", R"(\\.\\COM1)"})
        EXPECT_FALSE(comNumberOfDevicePath(name)) << name;
}

// The table is three blocks of 32: COM1 to COM32 are ttyS, COM33 to COM64 ttyUSB, COM65 to COM96
// ttyACM. The index is the number less the block's first, so COM64 gives 64 - 33 = 31.
TEST(ComTable, MapsNinetySixPortsBothWays) {
    const std::pair<int, const char*> table[] = {{1, "ttyS0"},    {32, "ttyS31"},
                                                 {33, "ttyUSB0"}, {64, "ttyUSB31"},
                                                 {65, "ttyACM0"}, {96, "ttyACM31"}};
    for (const auto& [number, device] : table) {
        EXPECT_EQ(comDeviceName(number), device) << number;
        EXPECT_EQ(comNumberOfDevice(device), number) << device;
    }
    // 256 is a valid COM number but lies beyond the table, so a parsed name may still have no
    // device.
    for (const int number : {-1, 0, 97, 256})
        EXPECT_FALSE(comDeviceName(number)) << number;
    for (const char* device : {"ttyS32", "ttyUSB32", "ttyAMA0", "ttyS01", "ttyS", "tty0", "pts/3",
                               "ttyUSB1x", "ttyACM1000"})
        EXPECT_FALSE(comNumberOfDevice(device)) << device;
    EXPECT_EQ(serialDeviceName("ttyAMA2"), (SerialDeviceName{3, 2})); // listed, no COM number
}

TEST(ComTable, OnlyTheDevicePathFormOfATableNameMapsIntoTheFolder) {
    // A name that does not map comes back unchanged, whether it is past the table (COM97),
    // malformed (COM0), without the prefix (COM3) or empty.
    const std::pair<const char*, const char*> cases[] = {
        {R"(\\.\COM1)", "/dev/ttyS0"},     {R"(\\.\com34)", "/dev/ttyUSB1"},
        {R"(\\.\COM96)", "/dev/ttyACM31"}, {R"(\\.\COM97)", R"(\\.\COM97)"},
        {R"(\\.\COM0)", R"(\\.\COM0)"},    {"COM3", "COM3"},
        {"/dev/pts/3", "/dev/pts/3"},      {"", ""}};
    for (const auto& [name, device] : cases)
        EXPECT_EQ(comDevicePath(name), device) << name;
    EXPECT_EQ(comDevicePath(R"(\\.\COM65)", "/tmp/devs"), "/tmp/devs/ttyACM0");
}

// The probe counts only character devices: a regular file or a folder in a port's place is no
// port, a missing node neither; /dev/null is a character device anyone may open.
TEST(PortProbe, FindsCharacterDevicesOnly) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ttyUSB0"));
    // The temporary QFile closes at the end of the statement and leaves an empty regular file
    // behind.
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_EQ(portAccessFromError(probePortError(file.toStdString())), PortAccess::Absent);
    EXPECT_EQ(portAccessFromError(probePortError(dir.path().toStdString())), PortAccess::Absent);
    EXPECT_EQ(
        portAccessFromError(probePortError(dir.filePath(QStringLiteral("none")).toStdString())),
        PortAccess::Absent);
    EXPECT_EQ(portAccessFromError(probePortError("/dev/null")), PortAccess::Free);
    // A flock belongs to the open file description, so the probe's own open conflicts with this
    // lock even within one process. A failed open gives -1, which makes flock fail and stops the
    // test at the assertion.
    const int held = ::open("/dev/null", O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(portAccessFromError(probePortError("/dev/null")), PortAccess::Busy);
    ::close(held);
    // Feeding errno values in directly covers refusals without a node that denies access, which
    // root could open anyway. EIO shows that an error other than a refusal or a lock counts as
    // Absent.
    EXPECT_EQ(portAccessFromError(EACCES), PortAccess::NoPermission);
    EXPECT_EQ(portAccessFromError(EPERM), PortAccess::NoPermission);
    EXPECT_EQ(portAccessFromError(EIO), PortAccess::Absent);
}

TEST(UsbFacts, ComeFromTheNearestUsbDeviceAboveTheTty) {
    QuillonTest::SysfsTree sys;
    // The trailing blanks of the product text must be gone in the result.
    sys.addUsbTty(QStringLiteral("ttyUSB0"), QStringLiteral("1-2"), "FT232R  ", "A1B2");
    sys.addUsbTty(QStringLiteral("ttyACM0"), QStringLiteral("1-3"), QByteArray(), QByteArray());
    sys.addPlatformTty(QStringLiteral("ttyS0"));
    const std::string root = sys.root().toStdString();
    const std::optional<UsbFacts> adapter = usbFacts(root, "ttyUSB0");
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter->VendorId, "0403");
    EXPECT_EQ(adapter->ProductId, "6001");
    EXPECT_EQ(adapter->Product, "FT232R");
    EXPECT_EQ(adapter->Serial, "A1B2");
    // Missing texts give empty strings, not missing facts: the adapter is still reported.
    const std::optional<UsbFacts> acm = usbFacts(root, "ttyACM0");
    ASSERT_TRUE(acm);
    EXPECT_EQ(acm->Product, "");
    EXPECT_EQ(acm->Serial, "");
    // No facts come back for a tty without a USB device above it, for an unknown tty or for a root
    // that does not exist.
    EXPECT_FALSE(usbFacts(root, "ttyS0"));
    EXPECT_FALSE(usbFacts(root, "ttyUSB9"));
    EXPECT_FALSE(usbFacts(root + "/missing", "ttyUSB0"));
}
