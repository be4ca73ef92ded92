// TCP_52816_Update's command line and the address reader under it.
#include "TcpCommandLine.h"

#include <gtest/gtest.h>

using namespace SerUpdate;

TEST(NetAddress, ReadsFourDecimalNumbersAndRefusesEverythingElse) {
    EXPECT_EQ(parseIPv4Address("192.168.0.88"), 0xC0A80058u);
    EXPECT_EQ(parseIPv4Address("127.000.010.001"), 0x7F000A01u); // leading zeros are decimal
    // Zero is a present result with the value 0, which must stay distinct from the empty result a
    // refused text gives.
    EXPECT_EQ(parseIPv4Address("0.0.0.0"), 0u);
    EXPECT_EQ(parseIPv4Address("255.255.255.255"), 0xFFFFFFFFu);
    // Length counts as well as value: 0004 is only 4 but has four digits and is refused, while the
    // three-digit 010 above is read as 10.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1..3.4", "1.2.3.4.", ".1.2.3",
                            " 1.2.3.4", "1.2.3.4 ", "1.2.3.-4", "0x7F.0.0.1", "1.2.3.0004",
                            "localhost", "::1", "1,2,3,4", "1.2.3.4:2007", "+1.2.3.4"})
        EXPECT_FALSE(parseIPv4Address(bad)) << '"' << bad << '"';
}

// The bounds must be checked before the number is narrowed to 16 bits: 99999 would otherwise wrap
// to 34463 and look like a usable port.
TEST(NetAddress, ReadsAPortFrom1To65535) {
    EXPECT_EQ(parsePortNumber("2007"), 2007);
    EXPECT_EQ(parsePortNumber("1"), 1);
    EXPECT_EQ(parsePortNumber("65535"), 65535);
    EXPECT_EQ(parsePortNumber("02007"), 2007);
    for (const char* bad :
         {"", "0", "65536", "99999", "-1", "+7", "20 07", "2007x", "0x7D7", "100000"})
        EXPECT_FALSE(parsePortNumber(bad)) << '"' << bad << '"';
}

namespace {

// One command line and what the parser must make of it. Device is compared only for a Run row and
// Error only for a UsageError row; elsewhere they are ignored.
struct LineCase {
    const char* Name;
    std::vector<std::string> Args;
    TNamedAction Action;
    const char* Device; // "a.b.c.d:port" for a run
    // Searched for inside the message, so a UsageError row needs real text here: an empty string
    // is found in every message.
    const char* Error;  // part of the usage error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.Name;
}

class TcpLine : public ::testing::TestWithParam<LineCase> {};

// The positional form takes exactly eight arguments: address, port, four tokens and two paths. The
// named form takes a value after a space or an equals sign and falls back to port 2007. Read-back
// tokens without a write token are no job, and --help wins even over an address that cannot be
// read.
const std::vector<LineCase> kLines = {
    {"configuratorForm",
     {"192.168.0.88", "2007", "FW", "NO", "PW", "NO", "C:/Conf/MASTER/sim52816.sim",
      "C:/Conf/PROJECTS/Plant 1/bin/bank.bin"},
     TNamedAction::Run,
     "192.168.0.88:2007",
     ""},
    {"positionalNothingToWrite",
     {"127.0.0.1", "2007", "NO", "FR", "NO", "PR", "a", "b"},
     TNamedAction::UsageError,
     "",
     "No update must do"},
    {"positionalBadAddress",
     {"192.168.0", "2007", "FW", "NO", "PW", "NO", "a", "b"},
     TNamedAction::UsageError,
     "",
     "not an IPv4 address"},
    {"positionalBadPort",
     {"127.0.0.1", "70000", "FW", "NO", "PW", "NO", "a", "b"},
     TNamedAction::UsageError,
     "",
     "not a port number"},
    {"positionalTooMany",
     {"127.0.0.1", "2007", "FW", "NO", "PW", "NO", "a", "b", "c"},
     TNamedAction::UsageError,
     "",
     "unexpected argument c"},
    {"noArguments", {}, TNamedAction::UsageError, "", "no arguments"},
    {"named",
     {"--address", "10.1.2.3", "--port=502", "--firmware", "f.sim", "--verify", "--batch"},
     TNamedAction::Run,
     "10.1.2.3:502",
     ""},
    {"namedDefaultPort",
     {"--address=127.0.0.2", "--config", "bank.bin"},
     TNamedAction::Run,
     "127.0.0.2:2007",
     ""},
    {"namedNoAddress", {"--firmware", "f.sim"}, TNamedAction::UsageError, "", "no address"},
    {"namedBadAddress",
     {"--address", "300.1.1.1", "--firmware", "f.sim"},
     TNamedAction::UsageError,
     "",
     "not an IPv4 address"},
    {"namedBadPort",
     {"--address", "10.1.1.1", "--port", "0", "--firmware", "f.sim"},
     TNamedAction::UsageError,
     "",
     "not a port number"},
    {"namedAddressWithoutValue",
     {"--firmware", "f.sim", "--address"},
     TNamedAction::UsageError,
     "",
     "--address needs a value"},
    {"namedNothingToWrite",
     {"--address", "10.1.1.1"},
     TNamedAction::UsageError,
     "",
     "nothing to write"},
    {"serialOnlyOption",
     {"--address", "10.1.1.1", "--firmware", "f", "--list-ports"},
     TNamedAction::UsageError,
     "",
     "unknown option --list-ports"},
    {"help", {"--address", "bad", "--help"}, TNamedAction::Help, "", ""},
    {"version", {"--version"}, TNamedAction::Version, "", ""},
};

} // namespace

TEST_P(TcpLine, IsReadAsTheConfiguratorAndScriptsMeanIt) {
    const LineCase& c = GetParam();
    const TTcpOptions o = parseTcpCommandLine(c.Args);
    EXPECT_EQ(o.Named.Action, c.Action) << o.Named.Error;
    if (c.Action == TNamedAction::Run) {
        EXPECT_EQ(endpointText(o.Device), c.Device);
        // The endpoint is kept twice, as numbers in Device and as text in Port_Device, and both
        // must name the same place.
        EXPECT_EQ(o.Named.Update.Port_Device, c.Device);
    }
    // Help and Version rows end with the action check above.
    if (c.Action == TNamedAction::UsageError) {
        EXPECT_NE(o.Named.Error.find(c.Error), std::string::npos) << o.Named.Error;
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// unique, which binds the Name of every row.
INSTANTIATE_TEST_SUITE_P(Tcp, TcpLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TcpLine, ConfiguratorFormCarriesTheTokensAndBothFiles) {
    const TTcpOptions o =
        parseTcpCommandLine({"127.0.0.1", "2007", "fw", "fr", "PW", "PR", "/p/MASTER/sim52816.sim",
                             "/p/PROJECTS/Plant 1/bin/bank.bin"});
    // Stops here on a refused line, since the fields below mean something only for a run.
    ASSERT_EQ(o.Named.Action, TNamedAction::Run);
    EXPECT_TRUE(o.Positional);
    const TUpdateArgs& u = o.Named.Update;
    EXPECT_TRUE(u.Write_Firmware && u.Read_Firmware && u.Write_Project && u.Read_Project);
    EXPECT_EQ(u.Firmware_File, "/p/MASTER/sim52816.sim");
    EXPECT_EQ(u.BankPath(), "/p/PROJECTS/Plant 1/bin/bank.bin");
    // The folder is the bank path cut after its last slash, and the slash stays, so a file name
    // can be appended directly.
    EXPECT_EQ(u.BankFolder(), "/p/PROJECTS/Plant 1/bin/");
    // Read back only with its write, as in the serial form.
    const TTcpOptions readOnly =
        parseTcpCommandLine({"127.0.0.1", "2007", "NO", "FR", "PW", "NO", "a", "b"});
    // FR was given but its write token is NO, so it is dropped. Read_Project is false simply
    // because PR was not given.
    EXPECT_FALSE(readOnly.Named.Update.Read_Firmware);
    EXPECT_FALSE(readOnly.Named.Update.Read_Project);
}
