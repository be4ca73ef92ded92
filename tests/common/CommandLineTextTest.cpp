// The texts every program's command line shares: its started name and the answer to a typo.
#include "CommandLineText.h"

#include <gtest/gtest.h>
#include <string>

using namespace Quillon;

// A folder may end in a slash or a backslash, and a trailing .exe is dropped in either case of
// letters. The suffix stays when nothing would be left, so ".exe" keeps its name. An empty last
// part, as in "/usr/bin/", falls back like a null argv[0].
TEST(CommandLineText, TheStartedNameIsTheLastPartOfArgv0) {
    const struct {
        const char* argv0;
        const char* name;
    } cases[] = {
        {"/usr/bin/ser52816-update", "ser52816-update"},
        {"./Ser_52816_Update", "Ser_52816_Update"},
        {"quillon-simulator", "quillon-simulator"},
        {"C:\\Program Files\\Quillon\\Ser_52816_Update.exe", "Ser_52816_Update"},
        {"TCP_52816_Update.EXE", "TCP_52816_Update"},
        {".exe", ".exe"},
        {"/usr/bin/", "Fallback"},
        {"", "Fallback"},
        {nullptr, "Fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Started_Name(c.argv0, "Fallback"), c.name) << (c.argv0 ? c.argv0 : "null");
}

TEST(CommandLineText, AnUnknownOptionNamesTheNearestOneOnlyWhenItIsNear) {
    // Two options share the start "--verify", so "--verfy-only" must be measured against whole
    // names: it is one letter from --verify-only but six from --verify.
    static constexpr std::string_view kOptions[] = {"--port",   "--firmware",    "--config",
                                                    "--verify", "--verify-only", "--help"};
    const struct {
        const char* given;
        const char* nearest; // empty: no suggestion
    } cases[] = {
        {"--firmwre", "--firmware"},  // a letter left out
        {"--frimware", "--firmware"}, // two swapped
        {"--firmware=x", ""},         // the option itself is no typo
        {"--firmwre=fw.sim", "--firmware"},
        {"--verfy-only", "--verify-only"},
        {"--prot", "--port"},
        {"--frobnicate", ""},
        {"--x", ""},
        {"-", ""},
    };
    // A near miss followed by 100000 more letters is far from every option, and the answer must be
    // empty for input of this size too.
    EXPECT_EQ(Nearest_Option("--firmwre" + std::string(100000, 'e'), kOptions), "");
    for (const auto& c : cases)
        EXPECT_EQ(Nearest_Option(c.given, kOptions), c.nearest) << c.given;
    // The value after the equals sign is left out of the message, so only --firmwre is quoted.
    EXPECT_EQ(Unknown_Option_Text("ser52816-update", "--firmwre=fw.sim", kOptions),
              "unknown option --firmwre (did you mean --firmware?); ser52816-update --help "
              "lists the options");
    EXPECT_EQ(Unknown_Option_Text("p", "--frobnicate", kOptions),
              "unknown option --frobnicate; p --help lists the options");
}

TEST(CommandLineText, AHelpTextTakesTheProgramNameAndKeepsItsColumns) {
    // {indent} becomes as many spaces as the name has letters: 7 spaces, 4 for "prog" and 1 more
    // put --b in column 12, under --a. An unknown placeholder such as {x} is copied unchanged.
    EXPECT_EQ(With_Program_Name("Usage: {program} --a |\n       {indent} --b {x}\n", "prog"),
              "Usage: prog --a |\n            --b {x}\n");
    // A brace that is never closed is plain text, even as the last character.
    EXPECT_EQ(With_Program_Name("{program}{", "p"), "p{");
}
