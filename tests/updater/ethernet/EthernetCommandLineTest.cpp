// Ethernet_Update's command line: the job file of the working folder by default, the options of
// the serial flasher that make sense here, and everything else bad usage.
#include "EthernetCommandLine.h"

#include <gtest/gtest.h>

using namespace SerUpdate;

namespace {

TEST(EthernetCommandLine, ReadsTheJobFileOfTheWorkingFolderUnlessNamed) {
    // No arguments at all is a valid call: it runs the job under its default name, with the batch
    // mode off.
    const TEthernetOptions none = parseEthernetOptions({});
    EXPECT_EQ(none.Action, TEthernetAction::Run);
    EXPECT_EQ(none.JobFile, "Ethernet_Update.xml") << "relative: the working folder's";
    EXPECT_FALSE(none.Batch);

    // A value may follow its option as the next argument or after an equals sign. The blank in the
    // path survives because the arguments arrive already split.
    const TEthernetOptions named =
        parseEthernetOptions({"--job", "/tmp/a job.xml", "--batch", "--log=run.log"});
    EXPECT_EQ(named.Action, TEthernetAction::Run);
    EXPECT_EQ(named.JobFile, "/tmp/a job.xml");
    EXPECT_TRUE(named.Batch);
    EXPECT_EQ(named.LogFile, "run.log");
}

TEST(EthernetCommandLine, AnswersHelpAndVersionAndRefusesEverythingElse) {
    // Help wins although an unknown option stands before it, so a user who mistyped something
    // still gets the usage text.
    EXPECT_EQ(parseEthernetOptions({"--batch", "--bogus", "-h"}).Action, TEthernetAction::Help);
    EXPECT_EQ(parseEthernetOptions({"--version"}).Action, TEthernetAction::Version);
    EXPECT_EQ(parseEthernetOptions({"-V"}).Action, TEthernetAction::Version);
    // Each row is one bad command line with its whole message. A missing value and an empty one
    // read alike. Options that only make sense for reading a unit, such as --port alone, ask for
    // the address instead of being called unknown. With several stray arguments the message names
    // the first.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--job"}, "option --job needs a value"},
        {{"--job="}, "option --job needs a value"},
        {{"--log"}, "option --log needs a value"},
        {{"--batch=1"}, "option --batch takes no value"},
        {{"--port", "2007"}, "reading a unit needs its address (--address)"},
        {{"--firmware", "fw.sim"}, "reading a unit needs its address (--address)"},
        {{"--address", "127.0.0.1"},
         "--address goes with --read-config, --read-firmware, --show-config or --verify-only"},
        {{"--address", "127.0.0.1", "--show-config", "--job", "j.xml"},
         "--job does not go with --address"},
        {{"--address", "127.0.0.256", "--show-config"},
         "not an IPv4 address (four numbers 0-255 with dots): \"127.0.0.256\""},
        {{"--address", "127.0.0.1", "--port", "0", "--show-config"},
         "not a port number (1-65535): \"0\""},
        {{"--address", "127.0.0.1", "--read-firmware", "f", "--length", "393217"},
         "--length needs a whole number of bytes from 1 to 393216"},
        {{"--address", "127.0.0.1", "--read-config", "f", "--config", "b"},
         "reading the unit does not go with writing it (--firmware, --config, --verify)"},
        {{"--address", "127.0.0.1", "--verify-only"},
         "--verify-only needs --firmware, --config or both"},
        {{"--address", "127.0.0.1", "--show-config=yes"}, "option --show-config takes no value"},
        {{"-"}, "unknown option -"},
        {{"job.xml"}, "unexpected argument job.xml"},
        {{"192.168.0.88", "2007", "FW", "NO", "PW", "NO", "a", "b"},
         "unexpected argument 192.168.0.88"},
    };
    // The message is compared in full, not searched for a part, so a change of wording has to be
    // made in the table too.
    for (const auto& b : bad) {
        const TEthernetOptions o = parseEthernetOptions(b.args);
        EXPECT_EQ(o.Action, TEthernetAction::UsageError) << b.error;
        EXPECT_EQ(o.Error, b.error);
    }
}

TEST(EthernetCommandLine, ReadsAUnitByItsAddressWithoutAJob) {
    // Mixes both ways of giving a value and needs no job file: the address alone selects the
    // reading of a unit.
    const TEthernetOptions o = parseEthernetOptions(
        {"--address", "127.0.0.9", "--verify-only", "--config=k.bin", "--log", "r.log"});
    ASSERT_EQ(o.Action, TEthernetAction::Run) << o.Error;
    EXPECT_EQ(o.Reading.Read.Action, TReadAction::VerifyOnly);
    // The address is kept as one number with its first part in the highest byte: 127 is 0x7F and 9
    // is 0x09. Without --port the boot port applies, which the next check shows as 2007.
    EXPECT_EQ(o.Device, (TNetEndpoint{0x7F000009, kEthernetBootPort}));
    EXPECT_EQ(o.Reading.Update.Port_Device, "127.0.0.9:2007");
    // Naming a bank file marks the configuration as part of the run even though the action is only
    // to verify.
    EXPECT_TRUE(o.Reading.Update.Write_Project);
    EXPECT_EQ(o.Reading.Update.BankPath(), "k.bin");
    EXPECT_EQ(o.Reading.LogFile, "r.log");

    // 393216 is 0x60000, the largest length accepted; the table of bad calls refuses one byte
    // more. The port counts although it stands before the address.
    const TEthernetOptions firmware = parseEthernetOptions(
        {"--read-firmware", "f", "--length", "393216", "--port", "4000", "--address=127.0.0.1"});
    ASSERT_EQ(firmware.Action, TEthernetAction::Run) << firmware.Error;
    EXPECT_EQ(firmware.Reading.Read.Length, 393216u);
    EXPECT_EQ(firmware.Device.Port, 4000);
}

TEST(EthernetCommandLine, HelpNamesEveryOptionAndExitCode) {
    const std::string help = ethernetUsageText("Ethernet_Update");
    // The blanks on both sides demand the whole name: a search for "--verify " does not succeed
    // inside "--verify-only".
    for (const std::string_view option : ethernetOptionNames())
        EXPECT_NE(help.find(" " + std::string(option) + " "), std::string::npos) << option;
    // The blanks before the exit codes belong to the searched text, so the column layout of that
    // list is checked as well.
    for (const char* text :
         {"--job FILE", "--batch", "--log FILE", "--help", "--version", "--address ADDRESS",
          "--read-config FILE", "--show-config", "--verify-only", "--length N",
          "result=error stage=<init|firmware|config> code=<N> "
          "port=<address:port> [differs_at=0xADDRESS]",
          "   3  address not usable", "   8  file or job file unusable",
          "  10  verification failed"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

} // namespace
