#include "EthernetJob.h"

#include "BootFrames.h"
#include "NetAddress.h"

#include <cstdio>
#include <initializer_list>

namespace SerUpdate {

namespace {

// Most Protection values and Operations one job may hold.
constexpr std::size_t kMaxProtections = 16;
constexpr std::size_t kMaxOperations = 8;

// Thrown by refuse and caught in jobFromXml. It doesn't derive from std::exception, so a reader
// called outside that try block would let it past a handler for standard exceptions.
struct JobError {
    int Line;
    std::string Message;
};

// Never returns, so callers may use what they have just checked without an else branch, and
// bankType needs no return after its last test.
[[noreturn]] void refuse(const TXmlElement& element, std::string message) {
    throw JobError{element.Line, std::move(message)};
}

std::string quoted(std::string_view text) {
    // Built by appending: GCC 12's -Wrestrict misreads operator+ on a literal here.
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// Prints without leading zeros, so 0x800 stays "0x800". The longest text is "0x" with eight digits
// and the terminator, 11 of the 16 characters.
std::string hexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The children of an element that has them, each looked up by name: every name the element may
// hold stands there exactly once, and nothing else does.
class Children {
public:
    // Checks in two passes. The first reports a child whose name is not in the list, at that
    // child's own line; the second calls one() for each listed name to find missing and repeated
    // ones. After construction, a lookup of a listed name can't fail any more.
    Children(const TXmlElement& parent, std::initializer_list<std::string_view> names)
        : parent_(parent) {
        for (const TXmlElement& child : parent.Children) {
            bool known = false;
            for (std::string_view name : names)
                known = known || child.Name == name;
            if (!known)
                refuse(child, "<" + child.Name + "> does not belong in <" + parent.Name + ">");
        }
        for (std::string_view name : names)
            one(name);
    }

    // The one child of that name.
    const TXmlElement& one(std::string_view name) const {
        const TXmlElement* found = nullptr;
        for (const TXmlElement& child : parent_.Children) {
            if (child.Name != name)
                continue;
            // The search goes on after the first match just for this test; a repeated element is
            // reported at the line of the second one.
            if (found)
                refuse(child, "<" + child.Name + "> stands twice in <" + parent_.Name + ">");
            found = &child;
        }
        if (!found)
            refuse(parent_, "<" + parent_.Name + "> lacks <" + std::string(name) + ">");
        return *found;
    }

    // The text of the one child of that name, which holds no elements.
    const std::string& text(std::string_view name) const {
        const TXmlElement& child = one(name);
        if (!child.Children.empty())
            refuse(child.Children.front(), "<" + child.Name + "> holds elements, not a value");
        return child.Text;
    }

private:
    // Only a reference, and one() and text() return references into the same tree, so the parsed
    // document must outlive this object and what it hands out.
    const TXmlElement& parent_;
};

// The elements of a list: at least one, at most most, each named name.
const std::vector<TXmlElement>& listOf(const TXmlElement& list, std::string_view name,
                                       std::size_t most) {
    // An empty list is refused here, so a job that was read holds at least one protection value
    // and one operation. The limit is tested last, so a wrongly named item is reported before an
    // excess of items.
    if (list.Children.empty())
        refuse(list, "<" + list.Name + "> lacks <" + std::string(name) + ">");
    for (const TXmlElement& item : list.Children)
        if (item.Name != name)
            refuse(item, "<" + item.Name + "> does not belong in <" + list.Name + ">");
    if (list.Children.size() > most)
        refuse(list, "<" + list.Name + "> holds more than " + std::to_string(most) + " <" +
                         std::string(name) + ">");
    return list.Children;
}

// Compares the whole text, so "", "01" and "true" are refused. An element that may be empty has to
// be tested for that before this is called.
bool flag(const Children& children, std::string_view name) {
    const std::string& text = children.text(name);
    if (text != "0" && text != "1")
        refuse(children.one(name), std::string(name) + " " + quoted(text) + " is not 0 or 1");
    return text == "1";
}

TIpv4Address address(const Children& children, std::string_view name) {
    const std::string& text = children.text(name);
    TIpv4Address value{};
    if (!parseIpv4(text, value))
        refuse(children.one(name),
               std::string(name) + " " + quoted(text) +
                   " is not an IPv4 address (four decimal numbers 0 to 255 joined by dots)");
    return value;
}

std::uint16_t port(const Children& children, std::string_view name) {
    const std::string& text = children.text(name);
    std::uint16_t value = 0;
    if (!parsePort(text, value))
        refuse(children.one(name),
               std::string(name) + " " + quoted(text) + " is not a port (1 to 65535)");
    return value;
}

// A hexadecimal address from which `length` bytes lie in area.
std::uint32_t addressIn(const Children& children, std::string_view name, TMemoryArea area,
                        std::uint32_t length, const char* areaName) {
    const std::string& text = children.text(name);
    std::uint32_t value = 0;
    if (!parseHex(text, value))
        refuse(children.one(name), std::string(name) + " " + quoted(text) +
                                       " is not a hexadecimal number with the prefix 0x");
    // The order matters: the subtraction is unsigned and is reached only once value is known not
    // to exceed Last. With an area of 0x1000 to 0x1FFF and a length of 8, 0x1FF8 leaves 8 bytes
    // and passes, while 0x1FF9 leaves 7 and is refused.
    if (value < area.First || value > area.Last || area.Last - value + 1 < length)
        refuse(children.one(name), std::string(name) + " " + quoted(text) + " lies outside " +
                                       areaName + " (" + hexText(area.First) + " to " +
                                       hexText(area.Last) + ")");
    return value;
}

TBankType bankType(const Children& children) {
    const std::string& text = children.text("Ope_Bank_Type");
    if (text == "1")
        return TBankType::Firmware;
    if (text == "2")
        return TBankType::Configuration;
    refuse(children.one("Ope_Bank_Type"),
           "Ope_Bank_Type " + quoted(text) + " is not 1 (firmware) or 2 (configuration)");
}

TJobOperation readOperation(const TXmlElement& element, const TJob& job) {
    const Children c(element,
                     {"Ope_Protection_Enabled", "Ope_GoToBoot_Before", "Ope_GoToApp_Before",
                      "Ope_IP_Address", "Ope_Port", "Ope_Erase_Memory", "Ope_FileName",
                      "Ope_Start_Address", "Ope_Memory_Type", "Ope_Bank_Type", "Ope_Read_Back",
                      "Ope_Write_CSS", "Ope_Address_CSS", "Ope_Command_CSS", "Ope_GoToApp_After"});
    TJobOperation op;
    op.Line = element.Line;
    // Empty asks for the check as 1 does; 0 leaves it out.
    op.CheckProtection =
        c.text("Ope_Protection_Enabled").empty() || flag(c, "Ope_Protection_Enabled");
    op.GoToBootBefore = flag(c, "Ope_GoToBoot_Before");
    op.GoToAppBefore = flag(c, "Ope_GoToApp_Before");
    op.Address =
        c.text("Ope_IP_Address").empty() ? job.DeviceAddress : address(c, "Ope_IP_Address");
    op.Port = c.text("Ope_Port").empty() ? job.BootPort : port(c, "Ope_Port");
    op.Erase = flag(c, "Ope_Erase_Memory");
    op.FileName = c.text("Ope_FileName");
    if (op.FileName.empty())
        refuse(c.one("Ope_FileName"), "Ope_FileName is empty");
    op.Bank = bankType(c);
    const bool firmware = op.Bank == TBankType::Firmware;
    op.Area = firmware ? kNewFirmwareArea : kNewConfigurationArea;
    op.StartAddress = addressIn(c, "Ope_Start_Address", op.Area, kBlockSize,
                                firmware ? "the firmware area" : "the configuration area");
    if (op.StartAddress % kBlockSize != 0)
        refuse(c.one("Ope_Start_Address"),
               "Ope_Start_Address " + quoted(c.text("Ope_Start_Address")) +
                   " is not the start of a block of " + std::to_string(kBlockSize) + " bytes");
    if (c.text("Ope_Memory_Type") != "0")
        refuse(c.one("Ope_Memory_Type"),
               "Ope_Memory_Type " + quoted(c.text("Ope_Memory_Type")) + " is not 0");
    op.ReadBack = flag(c, "Ope_Read_Back");
    op.WriteCheckWord = flag(c, "Ope_Write_CSS");
    op.CheckWordAddress = addressIn(c, "Ope_Address_CSS", kNewDeviceMemory, 8, "the device memory");
    std::uint32_t command = 0;
    if (!parseHex(c.text("Ope_Command_CSS"), command) || command != 0x0B)
        refuse(c.one("Ope_Command_CSS"),
               "Ope_Command_CSS " + quoted(c.text("Ope_Command_CSS")) + " is not 0x0B");
    op.CheckWordCommand = std::uint8_t(command);
    op.GoToAppAfter = flag(c, "Ope_GoToApp_After");
    return op;
}

TJob readJob(const TXmlElement& root) {
    if (root.Name != "Ethernet_Update")
        refuse(root, "the root element is <" + root.Name + ">, not <Ethernet_Update>");
    const Children c(root, {"Version", "Title", "IP_Address_Dev", "Application_Port", "Boot_Port",
                            "Address_Protection", "Protections", "Operations"});
    if (c.text("Version") != kJobFileVersion)
        refuse(c.one("Version"),
               "Version " + quoted(c.text("Version")) + " is not " + kJobFileVersion);
    TJob job;
    job.Title = c.text("Title");
    job.DeviceAddress = address(c, "IP_Address_Dev");
    job.ApplicationPort = port(c, "Application_Port");
    job.BootPort = port(c, "Boot_Port");
    job.ProtectionAddress =
        addressIn(c, "Address_Protection", kNewDeviceMemory, kBlockSize, "the device memory");
    for (const TXmlElement& protection :
         listOf(c.one("Protections"), "Protection", kMaxProtections)) {
        std::uint32_t value = 0;
        if (!protection.Children.empty() || !parseHex(protection.Text, value))
            refuse(protection, "Protection " + quoted(protection.Text) +
                                   " is not a hexadecimal number with the prefix 0x");
        job.Protections.push_back(value);
    }
    for (const TXmlElement& operation : listOf(c.one("Operations"), "Operation", kMaxOperations))
        job.Operations.push_back(readOperation(operation, job));
    return job;
}

} // namespace

// The command lines' rules, from one parser.
bool parseIpv4(std::string_view text, TIpv4Address& address) {
    const std::optional<std::uint32_t> parsed = parseIPv4Address(text);
    if (!parsed)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        address[i] = std::uint8_t(*parsed >> (24 - 8 * i));
    return true;
}

bool parsePort(std::string_view text, std::uint16_t& port) {
    const std::optional<std::uint16_t> parsed = parsePortNumber(text);
    if (parsed)
        port = *parsed;
    return bool(parsed);
}

bool parseHex(std::string_view text, std::uint32_t& value) {
    // Three to ten characters mean one to eight digits after the prefix, so the shifts below can't
    // push a digit out of the 32 bits. The prefix must be a small "0x".
    if (!text.starts_with("0x") || text.size() < 3 || text.size() > 10)
        return false;
    value = 0;
    for (char c : text.substr(2)) {
        int digit = -1;
        if (isDigit(c))
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up by four bits: "0x1F" gives 1, then 1 * 16 + 15 =
        // 31.
        value = value << 4 | std::uint32_t(digit);
    }
    return true;
}

// Where JobError stops: callers see a result, not an exception, for an unusable document. If
// readJob throws, the assignment doesn't happen, so Job stays at its defaults and Ok stays false.
TJobResult jobFromXml(const TXmlResult& document) {
    TJobResult result;
    if (!document.Ok) {
        result.Error = document.Describe();
        return result;
    }
    try {
        result.Job = readJob(document.Root);
        result.Ok = true;
    } catch (const JobError& error) {
        result.Error = "line " + std::to_string(error.Line) + ": " + error.Message;
    }
    return result;
}

TJobResult readJobFile(const std::string& path) {
    return jobFromXml(readElementXmlFile(path));
}

} // namespace SerUpdate
