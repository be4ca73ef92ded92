// The engine's file-side helpers: input files, SHA-256, the port list.
#include "BootSimulator.h"
#include "InputFile.h"
#include "PortList.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SerUpdate;
namespace fs = std::filesystem;

namespace {

// A fresh temporary folder, removed at the end.
struct TempFolder {
    TempFolder() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/quillon-engine-XXXXXX";
        Path = ::mkdtemp(name);
    }
    // Links are removed without following them, so the terminals and files they point to outside
    // the folder stay.
    ~TempFolder() { fs::remove_all(Path); }
    fs::path Path;
};

void writeBytes(const fs::path& path, std::size_t size) {
    // The stream closes on return, so the size on disk is final when a test checks it.
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

} // namespace

// Every kind of path an input file may name; a FIFO without a writer must not hang.
TEST(InputFiles, OnlyARegularFileOfFittingSizeIsUsable) {
    TempFolder dir;
    writeBytes(dir.Path / "ok.bin", 100);
    writeBytes(dir.Path / "full.bin", 128);
    writeBytes(dir.Path / "big.bin", 129);
    writeBytes(dir.Path / "empty.bin", 0);
    ASSERT_EQ(::mkfifo((dir.Path / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.Path / "folder");
    fs::create_symlink(dir.Path / "ok.bin", dir.Path / "link.bin");
    const std::pair<std::string, TInputFileStatus> cases[] = {
        {(dir.Path / "ok.bin").string(), TInputFileStatus::Ok},
        {(dir.Path / "full.bin").string(), TInputFileStatus::Ok},
        {(dir.Path / "link.bin").string(), TInputFileStatus::Ok},
        {(dir.Path / "big.bin").string(), TInputFileStatus::TooLarge},
        {(dir.Path / "empty.bin").string(), TInputFileStatus::Empty},
        {(dir.Path / "missing.bin").string(), TInputFileStatus::Missing},
        {(dir.Path / "fifo").string(), TInputFileStatus::NotRegular},
        {(dir.Path / "folder").string(), TInputFileStatus::NotRegular},
        {"/dev/zero", TInputFileStatus::NotRegular},
        {"/dev/null", TInputFileStatus::NotRegular},
        {"", TInputFileStatus::Missing},
    };
    // A FIFO or device opened by mistake would block here: the test would not end.
    for (const auto& [path, expected] : cases) {
        std::uint64_t size = 0;
        EXPECT_EQ(checkInputFile(path, 128, size), expected) << path;
    }
}

// The atomic writer replaces a regular file or makes a new one; anything else that has the name
// is refused and left as it is, also when the tests run as root.
TEST(InputFiles, TheAtomicWriterReplacesOnlyRegularFiles) {
    TempFolder dir;
    writeBytes(dir.Path / "old.bin", 7);
    ASSERT_EQ(::mkfifo((dir.Path / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.Path / "folder");
    fs::create_symlink("/dev/null", dir.Path / "null-link");
    fs::create_symlink(dir.Path / "old.bin", dir.Path / "file-link");
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    const struct {
        const char* name;
        bool written;
        fs::file_type typeAfter;
    } cases[] = {
        {"new.bin", true, fs::file_type::regular},
        {"old.bin", true, fs::file_type::regular},
        {"fifo", false, fs::file_type::fifo},
        {"folder", false, fs::file_type::directory},
        {"null-link", false, fs::file_type::symlink},
        {"file-link", false, fs::file_type::symlink},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.Path / c.name;
        EXPECT_EQ(writeFileAtomically(path.string(), bytes), c.written) << c.name;
        EXPECT_EQ(fs::symlink_status(path).type(), c.typeAfter) << c.name;
        if (c.written)
            EXPECT_EQ(fs::file_size(path), bytes.size()) << c.name;
    }
    EXPECT_EQ(fs::file_size(dir.Path / "old.bin"), 3u) << "replaced, not appended to";
    EXPECT_EQ(fs::status(dir.Path / "null-link").type(), fs::file_type::character);
    // Nothing is left beside the targets.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path))
        ++entries;
    EXPECT_EQ(entries, 6);
}

TEST(Sha256, KnownDigests) {
    // Padding adds at least one byte and an eight-byte length, so 55 bytes is the most that fits
    // one block of 64; 56 + 1 + 8 = 65 needs a second. A million bytes is exactly 15625 blocks,
    // which leaves the padding a block of its own.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : cases) {
        TSha256 sha;
        sha.Update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        EXPECT_EQ(sha.HexDigest(), digest) << text.size();
    }
    TempFolder dir;
    // The unnamed stream closes at the end of the statement, so the text is in the file before it
    // is hashed.
    std::ofstream(dir.Path / "abc") << "abc";
    EXPECT_EQ(sha256OfFile((dir.Path / "abc").string()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A missing file gives an empty string, which cannot be mistaken for the 64-digit digest of an
    // empty file.
    EXPECT_EQ(sha256OfFile((dir.Path / "none").string()), "");
}

TEST(PortList, ComNamesFollowTheFixedTable) {
    // The way back from device name to COM number, 32 to a group: ttyS32 gets none, because COM33
    // belongs to ttyUSB0. Numbers with a leading zero, or none at all, are refused.
    const std::pair<const char*, const char*> cases[] = {
        {"ttyS0", "COM1"},     {"ttyS31", "COM32"},  {"ttyS32", "-"},       {"ttyUSB0", "COM33"},
        {"ttyUSB31", "COM64"}, {"ttyACM0", "COM65"}, {"ttyACM31", "COM96"}, {"ttyAMA0", "-"},
        {"ttyUSB01", "-"},     {"pts", "-"},         {"ttyUSB", "-"},
    };
    for (const auto& [name, com] : cases)
        EXPECT_EQ(comNameForDevice(name), com) << name;
}

// A device folder of links to pseudo-terminals and a sysfs tree made for the test.
TEST(PortList, ListsPresentPortsWithUsbFactsAndAccess) {
    TempFolder dir;
    const fs::path dev = dir.Path / "dev", sys = dir.Path / "sys";
    fs::create_directories(dev);
    // The simulators' terminals are real character devices, so the links to them pass as ports
    // without hardware.
    BootSim::BootSimulator usb, acm;
    usb.Start();
    acm.Start();
    fs::create_symlink(usb.SlavePath(), dev / "ttyUSB0");
    fs::create_symlink(acm.SlavePath(), dev / "ttyACM2");
    fs::create_symlink(dir.Path / "gone", dev / "ttyUSB1"); // a node that is not there
    writeBytes(dev / "ttyS4", 0);                           // not a character device
    fs::create_symlink(usb.SlavePath(), dev / "console");   // not a serial port's name
    // ttyUSB0: an adapter two levels below its USB device; ttyACM2: no USB facts.
    const fs::path usbDevice = sys / "devices/pci0/usb1/1-2";
    fs::create_directories(usbDevice / "1-2:1.0/ttyUSB0");
    // The facts end in a line break, as sysfs writes them, and it must not reach the listing.
    std::ofstream(usbDevice / "idVendor") << "0403\n";
    std::ofstream(usbDevice / "idProduct") << "6001\n";
    std::ofstream(usbDevice / "serial") << "A10K3T9Z\n";
    // The tab inside the product name has to become a space, because tabs separate the columns of
    // the list.
    std::ofstream(usbDevice / "product") << "FT232R\tUSB UART\n";
    fs::create_directories(sys / "class/tty/ttyUSB0");
    // The search for USB facts starts at the target of this link and climbs from ttyUSB0 over
    // 1-2:1.0 to 1-2, where the ID files are.
    fs::create_symlink(usbDevice / "1-2:1.0/ttyUSB0", sys / "class/tty/ttyUSB0/device");
    // Another program holds ttyACM2.
    const int held = ::open(acm.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const std::string listed = formatPortList(listSerialPorts(dev.string(), sys.string()));
    // The order follows the COM numbers and not the alphabet: ttyUSB0 is 33 + 0 and ttyACM2 is 65
    // + 2 = 67. A dash fills each USB column that has no fact.
    EXPECT_EQ(listed, (dev / "ttyUSB0").string() +
                          "\tCOM33\t0403:6001\tA10K3T9Z\tFT232R USB UART\tok\n" +
                          (dev / "ttyACM2").string() + "\tCOM67\t-\t-\t-\tbusy\n");
    ::close(held);
    // A device folder that does not exist gives an empty list and no error.
    EXPECT_EQ(formatPortList(listSerialPorts((dir.Path / "none").string(), sys.string())), "");
}
