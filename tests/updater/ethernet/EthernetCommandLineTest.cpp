// Ethernet_Update's command line: the job file of the working folder by default, the options of
// the serial flasher that make sense here, and everything else bad usage.
#include "EthernetCommandLine.h"

#include <gtest/gtest.h>

using namespace SerUpdate;

namespace {

TEST(EthernetCommandLine, ReadsTheJobFileOfTheWorkingFolderUnlessNamed) {
    const TEthernetOptions none = parseEthernetOptions({});
    EXPECT_EQ(none.Action, TEthernetAction::Run);
    EXPECT_EQ(none.JobFile, "Ethernet_Update.xml") << "relative: the working folder's";
    EXPECT_FALSE(none.Batch);

    const TEthernetOptions named =
        parseEthernetOptions({"--job", "/tmp/a job.xml", "--batch", "--log=run.log"});
    EXPECT_EQ(named.Action, TEthernetAction::Run);
    EXPECT_EQ(named.JobFile, "/tmp/a job.xml");
    EXPECT_TRUE(named.Batch);
    EXPECT_EQ(named.LogFile, "run.log");
}

TEST(EthernetCommandLine, AnswersHelpAndVersionAndRefusesEverythingElse) {
    EXPECT_EQ(parseEthernetOptions({"--batch", "--bogus", "-h"}).Action, TEthernetAction::Help);
    EXPECT_EQ(parseEthernetOptions({"--version"}).Action, TEthernetAction::Version);
    EXPECT_EQ(parseEthernetOptions({"-V"}).Action, TEthernetAction::Version);
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--job"}, "option --job needs a value"},
        {{"--job="}, "option --job needs a value"},
        {{"--log"}, "option --log needs a value"},
        {{"--batch=1"}, "option --batch takes no value"},
        {{"--port", "2007"}, "unknown option --port"},
        {{"--firmware", "fw.sim"}, "unknown option --firmware"},
        {{"-"}, "unknown option -"},
        {{"job.xml"}, "unexpected argument job.xml"},
        {{"192.168.0.88", "2007", "FW", "NO", "PW", "NO", "a", "b"},
         "unexpected argument 192.168.0.88"},
    };
    for (const auto& b : bad) {
        const TEthernetOptions o = parseEthernetOptions(b.args);
        EXPECT_EQ(o.Action, TEthernetAction::UsageError) << b.error;
        EXPECT_EQ(o.Error, b.error);
    }
}

TEST(EthernetCommandLine, HelpNamesEveryOptionAndExitCode) {
    const std::string help = ethernetUsageText();
    for (const char* text : {"--job FILE", "--batch", "--log FILE", "--help", "--version",
                             "result=error stage=<init|firmware|config> code=<N> "
                             "port=<address:port> reason=<text>",
                             "   3  address not usable", "   8  file or job file unusable",
                             "  10  verification failed"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

} // namespace
