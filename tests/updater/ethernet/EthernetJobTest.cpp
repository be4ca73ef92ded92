// The job file of Ethernet_Update: the configurator's texts read into the job, and every text the
// configurator would not write refused with the element and the value in the message.
#include "EthernetJob.h"

#include <gtest/gtest.h>

using namespace SerUpdate;

namespace {

// Builds one operation from the fields that differ between firmware and configuration; the others
// are fixed. The arguments go into the XML unchanged, so a file name has to arrive escaped, as
// "Plant &amp; 1" does. The protection flag and the address are written as empty elements, which
// other tests replace by texts of their own.
std::string operation(const std::string& file, const char* start, const char* bank,
                      const char* readBack, const char* writeCss, const char* addressCss,
                      const char* goToApp) {
    return "<Operation><Ope_Protection_Enabled/><Ope_GoToBoot_Before>0</Ope_GoToBoot_Before>"
           "<Ope_GoToApp_Before>0</Ope_GoToApp_Before><Ope_IP_Address/><Ope_Port>2007</Ope_Port>"
           "<Ope_Erase_Memory>0</Ope_Erase_Memory><Ope_FileName>" +
           file + "</Ope_FileName><Ope_Start_Address>" + start +
           "</Ope_Start_Address><Ope_Memory_Type>0</Ope_Memory_Type><Ope_Bank_Type>" + bank +
           "</Ope_Bank_Type><Ope_Read_Back>" + readBack + "</Ope_Read_Back><Ope_Write_CSS>" +
           writeCss + "</Ope_Write_CSS><Ope_Address_CSS>" + addressCss +
           "</Ope_Address_CSS><Ope_Command_CSS>0x0B</Ope_Command_CSS><Ope_GoToApp_After>" +
           goToApp + "</Ope_GoToApp_After></Operation>";
}

// The job file the configurator writes for "Firmware + Configuration" with read back.
const std::string kJob =
    "<Ethernet_Update><Version>1000</Version><Title>Varnholt - DU52816 Ethernet Update</Title>"
    "<IP_Address_Dev>10.1.2.3</IP_Address_Dev><Application_Port>10000</Application_Port>"
    "<Boot_Port>2007</Boot_Port><Address_Protection>0x78000</Address_Protection>"
    "<Protections><Protection>0x5A3</Protection></Protections><Operations>" +
    operation("/p/MASTER/sim52816K.sim", "0x8000", "1", "1", "1", "0x78100", "0") +
    operation("/p/PROJECTS/Plant &amp; 1/bin/bank_k.bin", "0x68000", "2", "1", "0", "0x50100",
              "1") +
    "</Operations></Ethernet_Update>";

// kJob with the first `from` replaced by `to`.
std::string edited(const std::string& from, const std::string& to, std::string job = kJob) {
    // Only the first match is replaced. In a job of two operations an edit of a shared element
    // therefore changes the firmware operation and leaves the configuration as it was. "0x8000"
    // does not match inside 0x78000 or 0x68000, so it finds the firmware's start address.
    const auto at = job.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A text that is not found has already failed the test above; the job comes back unchanged, so
    // the remaining checks can still run.
    return at == std::string::npos ? job : job.replace(at, from.size(), to);
}

// Parser and job reader are run together, so malformed XML and unsuitable values both arrive as
// the Error of one result.
TJobResult read(const std::string& text) {
    return jobFromXml(parseElementXml(text));
}

TEST(EthernetJob, ReadsTheConfiguratorsJob) {
    const TJobResult result = read(kJob);
    ASSERT_TRUE(result.Ok) << result.Error;
    const TJob& job = result.Job;
    EXPECT_EQ(job.Title, "Varnholt - DU52816 Ethernet Update");
    // The address is held as a number; turning it back into text checks all four parts and their
    // order at once.
    EXPECT_EQ(ipv4Text(job.DeviceAddress), "10.1.2.3");
    EXPECT_EQ(job.ApplicationPort, 10000);
    EXPECT_EQ(job.BootPort, 2007);
    EXPECT_EQ(job.ProtectionAddress, 0x78000u);
    EXPECT_EQ(job.Protections, std::vector<std::uint32_t>{0x5A3});
    // An assertion that ends the test, because the lines below index both operations.
    ASSERT_EQ(job.Operations.size(), 2u);
    const TJobOperation& firmware = job.Operations[0];
    // The element is empty in this job, and empty means that the protection is checked. Only an
    // explicit 0 turns the check off, as the next test shows.
    EXPECT_TRUE(firmware.CheckProtection);
    EXPECT_FALSE(firmware.GoToBootBefore || firmware.GoToAppBefore || firmware.Erase);
    // The operation names no address of its own and takes the one of the device.
    EXPECT_EQ(ipv4Text(firmware.Address), "10.1.2.3");
    EXPECT_EQ(firmware.Port, 2007);
    EXPECT_EQ(firmware.FileName, "/p/MASTER/sim52816K.sim");
    EXPECT_EQ(firmware.StartAddress, 0x8000u);
    EXPECT_EQ(firmware.MemoryType, 0);
    EXPECT_EQ(firmware.Bank, TBankType::Firmware);
    EXPECT_TRUE(firmware.ReadBack && firmware.WriteCheckWord);
    EXPECT_EQ(firmware.CheckWordAddress, 0x78100u);
    EXPECT_EQ(firmware.CheckWordCommand, 0x0B);
    EXPECT_FALSE(firmware.GoToAppAfter);
    EXPECT_EQ(firmware.Area.First, 0x8000u);
    // The area is that of the whole bank type, not of the file: 0x8000 to 0x67FFF makes 0x60000
    // bytes.
    EXPECT_EQ(firmware.Area.Size(), 0x60000u);
    const TJobOperation& config = job.Operations[1];
    // The parser has turned the escaped ampersand back into a plain one, so this is the name as
    // the file system knows it.
    EXPECT_EQ(config.FileName, "/p/PROJECTS/Plant & 1/bin/bank_k.bin");
    EXPECT_EQ(config.StartAddress, 0x68000u);
    EXPECT_EQ(config.Bank, TBankType::Configuration);
    EXPECT_FALSE(config.WriteCheckWord);
    EXPECT_TRUE(config.GoToAppAfter);
    EXPECT_EQ(config.Area.First, 0x68000u);
    // 0x68000 to 0x77FFF makes 0x10000 bytes. The area begins right where the firmware area ends.
    EXPECT_EQ(config.Area.Size(), 0x10000u);
}

// Texts that mean what the configurator's texts mean, and the fields they set.
TEST(EthernetJob, ReadsTheFreedomsTheProtocolLeaves) {
    // Parses a job and hands out one of its operations. If the job is refused, the failure is
    // recorded and a default operation is returned, so that at() is not called on an empty list.
    const auto op = [](const std::string& job, std::size_t i = 0) {
        const TJobResult result = read(job);
        EXPECT_TRUE(result.Ok) << result.Error;
        return result.Ok ? result.Job.Operations.at(i) : TJobOperation{};
    };
    // 010 has to become 10 and not the octal 8; 088 would not even be a valid octal number.
    EXPECT_EQ(ipv4Text(read(edited("10.1.2.3", "010.001.000.088")).Job.DeviceAddress), "10.1.0.88")
        << "leading zeros read as decimal";
    // Gives the first operation an address of its own and takes its port away. The second
    // operation still has the empty address element, which the checks below rely on.
    const std::string own = edited("<Ope_IP_Address/><Ope_Port>2007</Ope_Port>",
                                   "<Ope_IP_Address>127.0.0.9</Ope_IP_Address><Ope_Port/>");
    EXPECT_EQ(ipv4Text(op(own).Address), "127.0.0.9");
    // The second edit works on the already edited job. Boot_Port differs from the usual 2007 here,
    // so a fixed default could not pass for the inherited value.
    EXPECT_EQ(op(edited("<Boot_Port>2007", "<Boot_Port>3001", own)).Port, 3001)
        << "an empty Ope_Port takes Boot_Port";
    // The address of one operation does not carry over to the next: the second still inherits that
    // of the device.
    EXPECT_EQ(ipv4Text(op(own, 1).Address), "10.1.2.3");
    EXPECT_FALSE(op(edited("<Ope_Protection_Enabled/>",
                           "<Ope_Protection_Enabled>0</Ope_Protection_Enabled>"))
                     .CheckProtection);
    EXPECT_TRUE(op(edited("<Ope_Protection_Enabled/>",
                          "<Ope_Protection_Enabled>1</Ope_Protection_Enabled>"))
                    .CheckProtection);
    EXPECT_TRUE(op(edited("<Ope_Erase_Memory>0", "<Ope_Erase_Memory>1")).Erase);
    // Leading zeros are allowed in hexadecimal numbers too. 0xA000 lies inside the firmware area
    // and starts a block, so only the spelling is on trial.
    EXPECT_EQ(op(edited("0x8000", "0x0000A000")).StartAddress, 0xA000u);
    // Lower-case digits are accepted, whereas the prefix must be a lower-case 0x: the table below
    // refuses 0X8000.
    EXPECT_EQ(op(edited("0x78100", "0x7ff00")).CheckWordAddress, 0x7FF00u);
}

TEST(EthernetJob, RefusesEveryTextTheConfiguratorWouldNotWrite) {
    // Used as the text to replace, and once also as part of the replacement, where it keeps the
    // required element while a foreign one is added behind it.
    const std::string one = "<Protection>0x5A3</Protection>";
    // Each row spoils one thing in a good job and names a part of the message it must cause. Some
    // numbers are refused for their room and not their start: 0x7FFF9 leaves 7 bytes up to the end
    // of memory at 0x7FFFF, one too few for the 8-byte check word. Others are refused for their
    // spelling: 002007 has a value in range but six digits, and 0x123456789 does not fit into 32
    // bits. The unclosed root is reported at column 18 because its tag fills columns 1 to 17.
    const struct {
        std::string job;
        std::string error;
    } cases[] = {
        {edited("</Ethernet_Update>", "</Ethernet_Updates>",
                edited("<Ethernet_Update>", "<Ethernet_Updates>")),
         "line 1: the root element is <Ethernet_Updates>"},
        {edited("1000", "1001"), "Version \"1001\" is not 1000"},
        {edited("<Version>1000</Version>", "<Version/>"), "Version \"\" is not 1000"},
        {edited("<Version>1000</Version>", ""), "<Ethernet_Update> lacks <Version>"},
        {edited("<Title>", "<Extra/><Title>"), "<Extra> does not belong in <Ethernet_Update>"},
        {edited("<Title>", "<Title>x</Title><Title>"), "<Title> stands twice"},
        {edited("10.1.2.3", "10.1.2"), "IP_Address_Dev \"10.1.2\" is not an IPv4 address"},
        {edited("10.1.2.3", "10.1.2.256"), "\"10.1.2.256\" is not an IPv4 address"},
        {edited("10.1.2.3", "10.1.2.3.4"), "is not an IPv4 address"},
        {edited("10.1.2.3", "10.1.2.-3"), "is not an IPv4 address"},
        {edited("10.1.2.3", " 10.1.2.3"), "is not an IPv4 address"},
        {edited("10.1.2.3", "10.1.2.3 "), "is not an IPv4 address"},
        {edited("10.1.2.3", "10..2.3"), "is not an IPv4 address"},
        {edited("10.1.2.3", "0x0A.1.2.3"), "is not an IPv4 address"},
        {edited("10.1.2.3", "1000.1.2.3"), "is not an IPv4 address"},
        {edited("10.1.2.3", "host"), "is not an IPv4 address"},
        {edited("10.1.2.3", ""), "IP_Address_Dev \"\" is not an IPv4 address"},
        {edited("<Ope_IP_Address/>", "<Ope_IP_Address>a.b.c.d</Ope_IP_Address>"),
         "Ope_IP_Address \"a.b.c.d\" is not an IPv4 address"},
        {edited("<Ope_IP_Address/>", "<Ope_IP_Address><x/></Ope_IP_Address>"),
         "<Ope_IP_Address> holds elements"},
        {edited("<Boot_Port>2007", "<Boot_Port>0"), "Boot_Port \"0\" is not a port (1 to 65535)"},
        {edited("<Boot_Port>2007", "<Boot_Port>65536"), "Boot_Port \"65536\" is not a port"},
        {edited("<Boot_Port>2007", "<Boot_Port>+2007"), "is not a port"},
        {edited("<Boot_Port>2007", "<Boot_Port>-1"), "is not a port"},
        {edited("<Boot_Port>2007", "<Boot_Port>2007a"), "is not a port"},
        {edited("<Boot_Port>2007", "<Boot_Port>002007"), "is not a port"},
        {edited("<Application_Port>10000", "<Application_Port>999999"),
         "Application_Port \"999999\" is not a port"},
        {edited("<Ope_Port>2007", "<Ope_Port>70000"), "line 1: Ope_Port \"70000\" is not a port"},
        {edited("<Address_Protection>0x78000", "<Address_Protection>78000"),
         "Address_Protection \"78000\" is not a hexadecimal number with the prefix 0x"},
        {edited("<Address_Protection>0x78000", "<Address_Protection>0x80000"),
         "Address_Protection \"0x80000\" lies outside the device memory (0x0 to 0x7FFFF)"},
        {edited("<Address_Protection>0x78000", "<Address_Protection>0x7FFF0"),
         "lies outside the device memory"},
        {edited(one, "<Protection>5A3</Protection>"), "Protection \"5A3\" is not a hexadecimal"},
        {edited(one, "<Protection/>"), "Protection \"\" is not a hexadecimal"},
        {edited(one, "<Protection>0x5A3G</Protection>"), "is not a hexadecimal"},
        {edited(one, "<Protection>0x123456789</Protection>"), "is not a hexadecimal"},
        {edited(one, ""), "<Protections> lacks <Protection>"},
        {edited(one, one + "<Other/>"), "<Other> does not belong in <Protections>"},
        {edited("<Ope_Read_Back>1", "<Ope_Read_Back>yes"), "Ope_Read_Back \"yes\" is not 0 or 1"},
        {edited("<Ope_GoToApp_After>0", "<Ope_GoToApp_After>2"), "Ope_GoToApp_After \"2\""},
        {edited("<Ope_GoToBoot_Before>0</Ope_GoToBoot_Before>", "<Ope_GoToBoot_Before/>"),
         "Ope_GoToBoot_Before \"\""},
        {edited("<Ope_GoToApp_Before>0", "<Ope_GoToApp_Before> 0"), "Ope_GoToApp_Before \" 0\""},
        {edited("<Ope_Erase_Memory>0", "<Ope_Erase_Memory>00"), "Ope_Erase_Memory \"00\""},
        {edited("<Ope_Write_CSS>1", "<Ope_Write_CSS>true"), "Ope_Write_CSS \"true\""},
        {edited("<Ope_Protection_Enabled/>", "<Ope_Protection_Enabled>2</Ope_Protection_Enabled>"),
         "Ope_Protection_Enabled \"2\" is not 0 or 1"},
        {edited("<Ope_Bank_Type>1", "<Ope_Bank_Type>3"), "Ope_Bank_Type \"3\" is not 1"},
        {edited("<Ope_Memory_Type>0", "<Ope_Memory_Type>1"), "Ope_Memory_Type \"1\" is not 0"},
        {edited("<Ope_Command_CSS>0x0B", "<Ope_Command_CSS>0x04"),
         "Ope_Command_CSS \"0x04\" is not 0x0B"},
        {edited("<Ope_Command_CSS>0x0B", "<Ope_Command_CSS>0B"), "Ope_Command_CSS \"0B\""},
        {edited("0x8000", "8000"),
         "Ope_Start_Address \"8000\" is not a hexadecimal number with the prefix 0x"},
        {edited("0x8000", "0X8000"), "is not a hexadecimal number"},
        {edited("0x8000", "0x"), "is not a hexadecimal number"},
        {edited("0x8000", "0x8000 "), "is not a hexadecimal number"},
        {edited("0x8000", "0x4000"),
         "Ope_Start_Address \"0x4000\" lies outside the firmware area (0x8000 to 0x67FFF)"},
        {edited("0x8000", "0x68000"), "lies outside the firmware area"},
        {edited("0x68000", "0x8000"), "lies outside the configuration area (0x68000 to 0x77FFF)"},
        {edited("0x8000", "0x8001"), "Ope_Start_Address \"0x8001\" is not the start of a block"},
        {edited("0x78100", "0x80000"),
         "Ope_Address_CSS \"0x80000\" lies outside the device memory"},
        {edited("0x78100", "0x7FFF9"), "Ope_Address_CSS \"0x7FFF9\" lies outside"},
        {edited("<Ope_FileName>/p/MASTER/sim52816K.sim", "<Ope_FileName>"),
         "Ope_FileName is empty"},
        {edited("<Ope_FileName>/p/MASTER/sim52816K.sim</Ope_FileName>", ""),
         "<Operation> lacks <Ope_FileName>"},
        {edited("<Ope_Read_Back>1</Ope_Read_Back>",
                "<Ope_Read_Back>1</Ope_Read_Back><Ope_Read_Back>1</Ope_Read_Back>"),
         "<Ope_Read_Back> stands twice in <Operation>"},
        {edited("<Ope_Read_Back>", "<Ope_Verify>1</Ope_Verify><Ope_Read_Back>"),
         "<Ope_Verify> does not belong in <Operation>"},
        {"<Ethernet_Update><Version>1000</Version></Ethernet_Update>",
         "<Ethernet_Update> lacks <Title>"},
        {edited("<Operations>", "<Dummy/><Operations>"), "<Dummy> does not belong"},
        {kJob.substr(0, kJob.find("<Operation>")) + "</Operations></Ethernet_Update>",
         "<Operations> lacks <Operation>"},
        {"<Ethernet_Update>", "line 1, column 18: element <Ethernet_Update> is not closed"},
        {edited("<Title>", "<Title a='1'>"), "attributes are not allowed"},
    };
    // All rows run even if one fails, since the checks are expectations; the expected text in the
    // output tells which row it was.
    for (const auto& c : cases) {
        const TJobResult result = read(c.job);
        EXPECT_FALSE(result.Ok) << c.error;
        EXPECT_NE(result.Error.find(c.error), std::string::npos)
            << "expected: " << c.error << "\n     got: " << result.Error;
    }
}

TEST(EthernetJob, HoldsAtMostEightOperations) {
    // The closing bracket matters: without it the search would stop at <Operations>, one level too
    // high.
    const auto begin = kJob.find("<Operation>");
    const auto end = kJob.find("</Operations>");
    // Both operations of the job with nothing around them, so copies can be placed side by side.
    const std::string twoOperations = kJob.substr(begin, end - begin);
    std::string operations;
    // Four copies of two operations make eight, the highest number allowed. Repeating the same
    // operation is no error in itself.
    for (int i = 0; i < 4; ++i)
        operations += twoOperations;
    const std::string eight = kJob.substr(0, begin) + operations + kJob.substr(end);
    EXPECT_TRUE(read(eight).Ok);
    // Puts one more operation in front of the eight. The added 12 is the length of "</Operation>",
    // so the cut falls right behind the first operation's closing tag.
    const std::string nine = edited(
        "<Operations>",
        "<Operations>" + twoOperations.substr(0, twoOperations.find("</Operation>") + 12), eight);
    EXPECT_NE(read(nine).Error.find("<Operations> holds more than 8 <Operation>"),
              std::string::npos)
        << read(nine).Error;
}

} // namespace
