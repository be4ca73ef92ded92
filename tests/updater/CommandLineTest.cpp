#include "CommandLine.h"
#include "UpdateSequence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace SerUpdate;

namespace {
std::vector<std::string> list(std::initializer_list<const char*> items) {
    // A pointer into the list cannot become a string, so the braces pick the vector's
    // iterator-range constructor, which makes one string from each item.
    return {items.begin(), items.end()};
}
} // namespace

TEST(CommandLine, ReadsTokensByPositionInCapitals) {
    // The slots are port, FW, FR, PW, PR, firmware file and project folder. The four flags match
    // in any letter case, while paths are kept as typed.
    TUpdateArgs a = parseUpdateArgs(list({"/dev/pts/3", "fw", "Fr", "pw", "pr", "f.sim", "b/"}));
    EXPECT_EQ(a.Port_Device, "/dev/pts/3");
    EXPECT_TRUE(a.Write_Firmware && a.Read_Firmware && a.Write_Project && a.Read_Project);
    EXPECT_EQ(a.Firmware_File, "f.sim");
    EXPECT_EQ(a.Project_Folder, "b/");
    // The name is joined straight onto the folder, "b/" + "bank.bin", so the folder brings its own
    // separator.
    EXPECT_EQ(a.BankPath(), "b/bank.bin");
    EXPECT_EQ(a.BankFolder(), "b/");

    // A slot with another word, such as NO, leaves its flag off but must be filled to keep the
    // later tokens in place. Missing slots at the end leave the file and folder empty.
    a = parseUpdateArgs(list({"p", "NO", "FR", "PW", "NO"})); // FR without FW is ignored
    EXPECT_FALSE(a.Write_Firmware || a.Read_Firmware || a.Read_Project);
    EXPECT_TRUE(a.Write_Project);
    EXPECT_TRUE(a.Firmware_File.empty() && a.Project_Folder.empty());
}

TEST(CommandLine, LaunchModeFollowsTheWriteFlags) {
    EXPECT_EQ(launchModeFor({}), TLaunchMode::Service);
    EXPECT_EQ(launchModeFor(list({"COM3"})), TLaunchMode::NothingToDo);
    // Read flags without a write flag start nothing: a positional run needs FW or PW.
    EXPECT_EQ(launchModeFor(list({"COM3", "NO", "FR", "NO", "PR"})), TLaunchMode::NothingToDo);
    EXPECT_EQ(launchModeFor(list({"COM3", "fw"})), TLaunchMode::Automatic);
    EXPECT_EQ(launchModeFor(list({"COM3", "NO", "NO", "PW"})), TLaunchMode::Automatic);
}

TEST(ReadBackFiles, CompareLooksOnlyAtTheWrittenLengthAndAlwaysDeletes) {
    QTemporaryDir dir;
    const auto make = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        // The file closes when the lambda returns, so its bytes are on disk before the comparison
        // opens it.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    // 450 bytes is no multiple of 128: a read-back in whole blocks has 512, which is 62 more. The
    // odd byte at 300 lies in the third block, so a comparison that stopped after the first one
    // would miss it.
    QByteArray data(450, 'a');
    data[300] = 'b';
    // Bytes past the written length do not count, but a read-back shorter than that length is a
    // difference: 384 bytes is three whole blocks and still less than 450. With nothing written
    // there is nothing to differ.
    struct Case {
        const char* name;
        QByteArray written;
        QByteArray back; // null: no read-back file
        bool equal;
    } cases[] = {
        {"same", data, data, true},
        {"paddedBlock", data, data + QByteArray(62, '\0'), true},
        {"differsLate", data, QByteArray(data).replace(300, 1, "c"), false},
        {"shorter", data, data.left(384), false},
        {"emptyWritten", QByteArray(), QByteArray(128, '\0'), true},
        {"noReadBack", data, QByteArray(), false},
    };
    for (const auto& c : cases) {
        const QString written = make("w.bin", c.written);
        const QString back = dir.filePath(QStringLiteral("r.b79"));
        // A null array means that no file is made, while an empty one would make an empty file.
        // The last case relies on the earlier comparisons having deleted r.b79.
        if (!c.back.isNull())
            make("r.b79", c.back);
        EXPECT_EQ(Compare_Files(written.toStdString(), back.toStdString()), c.equal) << c.name;
        EXPECT_FALSE(QFile::exists(back)) << c.name;
    }
}

TEST(NamedOptions, ReadsPortFilesAndSettings) {
    // A value may follow as the next argument or after an equals sign, and may contain spaces.
    const auto o = parseNamedOptions(
        list({"--port", "com34", "--firmware", "/m/fw.sim", "--config=/p/unit 7/bank.bin",
              "--verify", "--batch", "--log", "/l/run.log", "--retries", "3", "--wait=20"}));
    ASSERT_EQ(o.Action, TNamedAction::Run) << o.Error;
    // The short COM name is put in capitals and given the device prefix that the port's name table
    // expects.
    EXPECT_EQ(o.Update.Port_Device, R"(\\.\COM34)");
    // The single --verify turns on the read-back for both parts, since both are written here.
    EXPECT_TRUE(o.Update.Write_Firmware && o.Update.Read_Firmware);
    EXPECT_TRUE(o.Update.Write_Project && o.Update.Read_Project);
    EXPECT_EQ(o.Update.Firmware_File, "/m/fw.sim");
    // Named options give the bank file's full path, and the folder is derived from it; the
    // positional form gives the folder and adds the file name.
    EXPECT_EQ(o.Update.BankPath(), "/p/unit 7/bank.bin");
    EXPECT_EQ(o.Update.BankFolder(), "/p/unit 7/");
    EXPECT_TRUE(o.Batch);
    EXPECT_EQ(o.LogFile, "/l/run.log");
    EXPECT_EQ(o.Tries, 3);
    EXPECT_EQ(o.WaitSeconds, 20);
}

TEST(NamedOptions, DefaultsAndVerifyOnlyWhatIsWritten) {
    // --verify comes before the --config it applies to, so the read-back flags can be settled only
    // after the whole line has been read.
    const auto o =
        parseNamedOptions(list({"--verify", "--config", "bank.bin", "--port", "/dev/x"}));
    ASSERT_EQ(o.Action, TNamedAction::Run) << o.Error;
    EXPECT_FALSE(o.Update.Write_Firmware || o.Update.Read_Firmware);
    EXPECT_TRUE(o.Update.Read_Project);
    EXPECT_EQ(o.Update.BankFolder(), "");
    EXPECT_FALSE(o.Batch);
    // Without options a run makes ten tries and waits 0 seconds.
    EXPECT_EQ(o.Tries, 10);
    EXPECT_EQ(o.WaitSeconds, 0);
    EXPECT_EQ(portDeviceName(R"(\\.\COM3)"), R"(\\.\COM3)");
    EXPECT_EQ(portDeviceName("COM0"), "COM0"); // not a COM name: a path like any other
    EXPECT_EQ(portDeviceName("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

TEST(NamedOptions, InformationActions) {
    EXPECT_EQ(parseNamedOptions(list({"-h"})).Action, TNamedAction::Help);
    // Help wins over an unknown option, which would otherwise be a usage error.
    EXPECT_EQ(parseNamedOptions(list({"--bogus", "--help"})).Action, TNamedAction::Help);
    EXPECT_EQ(parseNamedOptions(list({"-V"})).Action, TNamedAction::Version);
    EXPECT_EQ(parseNamedOptions(list({"--version"})).Action, TNamedAction::Version);
    EXPECT_EQ(parseNamedOptions(list({"--list-ports"})).Action, TNamedAction::ListPorts);
    EXPECT_TRUE(isNamedForm(list({"-V"})));
    EXPECT_FALSE(isNamedForm(list({R"(\\.\COM3)", "FW"})));
    // An empty command line is not the named form; launchModeFor gives Service for it.
    EXPECT_FALSE(isNamedForm({}));
}

TEST(NamedOptions, MalformedCommandLinesAreBadUsage) {
    // Each text is the beginning of the expected message, so some entries stop early. An empty
    // value counts as a missing one, whether after an equals sign or as an argument of its own. A
    // lone "-" is an argument, not an option. Numbers must be digits to the end, so "3x" is
    // refused as well as 0 and 1001.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {list({"--bogus"}), "unknown option --bogus"},
        {list({"-x"}), "unknown option -x"},
        {list({"--port"}), "option --port needs a value"},
        {list({"--port="}), "option --port needs a value"},
        {list({"--port", "/dev/x", "--firmware"}), "option --firmware needs a value"},
        {list({"--firmware", "f.sim"}), "no port given (--port)"},
        {list({"--port", "/dev/x"}), "nothing to write: give --firmware, --config or both"},
        {list({"--port", "/dev/x", "--verify"}), "nothing to write"},
        {list({"--port", "/dev/x", "FW"}), "unexpected argument FW"},
        {list({"--port", "/dev/x", "-"}), "unexpected argument -"},
        {list({"--batch=yes"}), "option --batch takes no value"},
        {list({"--version=2"}), "option --version takes no value"},
        {list({"--retries", "0", "--port", "p", "--firmware", "f"}), "--retries needs"},
        {list({"--retries", "1001", "--port", "p", "--firmware", "f"}), "--retries needs"},
        {list({"--retries", "3x", "--port", "p", "--firmware", "f"}), "--retries needs"},
        {list({"--retries", "-1", "--port", "p", "--firmware", "f"}), "--retries needs"},
        {list({"--wait", "3601", "--port", "p", "--firmware", "f"}), "--wait needs"},
        {list({"--wait", "", "--port", "p", "--firmware", "f"}), "option --wait needs a value"},
    };
    for (const auto& [args, error] : cases) {
        const auto o = parseNamedOptions(args);
        EXPECT_EQ(o.Action, TNamedAction::UsageError) << error;
        EXPECT_EQ(o.Error.rfind(error, 0), 0u) << o.Error;
    }
}

TEST(NamedOptions, ReadingRunsAndTheirMixesWithWriting) {
    // Length stays 0 when --length is not given. The largest accepted length is 131072 (0x20000),
    // and 131073 is refused below. --verify-only leaves File empty, because its files are the ones
    // named by --firmware and --config.
    const struct {
        std::vector<std::string> args;
        TReadAction action;
        const char* file;
        std::uint32_t length;
    } good[] = {
        {list({"--port", "p", "--read-config", "unit.bin"}), TReadAction::ReadConfig, "unit.bin",
         0},
        {list({"--port", "p", "--read-firmware=fw.sim"}), TReadAction::ReadFirmware, "fw.sim", 0},
        {list({"--length", "131072", "--port", "p", "--read-firmware", "f"}),
         TReadAction::ReadFirmware, "f", 131072},
        {list({"--port", "p", "--show-config"}), TReadAction::ShowConfig, "", 0},
        {list({"--port", "p", "--verify-only", "--config", "b"}), TReadAction::VerifyOnly, "", 0},
    };
    for (const auto& g : good) {
        const auto o = parseNamedOptions(g.args);
        ASSERT_EQ(o.Action, TNamedAction::Run) << o.Error;
        EXPECT_EQ(o.Read.Action, g.action);
        EXPECT_EQ(o.Read.File, g.file);
        EXPECT_EQ(o.Read.Length, g.length);
    }
    // Some lines break more than one rule and so fix which message comes first: --length without
    // --read-firmware is reported before the fact that there is nothing to write.
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {list({"--port", "p", "--read-config"}), "option --read-config needs a value"},
        {list({"--port", "p", "--show-config=1"}), "option --show-config takes no value"},
        {list({"--port", "p", "--show-config", "--read-config", "f"}), "give only one of"},
        {list({"--port", "p", "--read-config", "f", "--config", "b"}), "reading the unit does not"},
        {list({"--port", "p", "--show-config", "--firmware", "f"}), "reading the unit does not"},
        {list({"--port", "p", "--read-firmware", "f", "--verify"}), "reading the unit does not"},
        {list({"--port", "p", "--verify-only"}), "--verify-only needs --firmware"},
        {list({"--port", "p", "--verify-only", "--config", "b", "--verify"}), "--verify-only comp"},
        {list({"--port", "p", "--read-firmware", "f", "--length", "0"}), "--length needs"},
        {list({"--port", "p", "--read-firmware", "f", "--length", "-5"}), "--length needs"},
        {list({"--port", "p", "--read-firmware", "f", "--length", "131073"}), "--length needs"},
        {list({"--port", "p", "--read-firmware", "f", "--length", "1k"}), "--length needs"},
        {list({"--port", "p", "--read-config", "f", "--length", "10"}), "--length goes with"},
        {list({"--port", "p", "--length", "10"}), "--length goes with"},
        {list({"--read-config", "f"}), "no port given"},
    };
    for (const auto& [args, error] : bad) {
        const auto o = parseNamedOptions(args);
        EXPECT_EQ(o.Action, TNamedAction::UsageError) << error;
        EXPECT_EQ(o.Error.rfind(error, 0), 0u) << o.Error;
    }
}

TEST(NamedOptions, UsageNamesEveryOptionAndExitCode) {
    const std::string usage = usageText("ser52816-update");
    for (const char* option :
         {"--port", "--firmware", "--config", "--verify", "--batch", "--log", "--retries", "--wait",
          "--list-ports", "--help", "--version", "--read-config FILE", "--read-firmware FILE",
          "--length N", "--show-config", "--verify-only", "differs_at=0x", "config=none"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // The options a typo is matched against are the ones the help shows.
    for (const std::string_view option : namedOptionNames())
        EXPECT_NE(usage.find(" " + std::string(option) + " "), std::string::npos) << option;
    EXPECT_EQ(usage.rfind("Usage: ser52816-update --port PORT", 0), 0u);
    // A continued usage line stays under the first option: "Usage: ser52816-update " is 23 wide.
    EXPECT_NE(usage.find("\n" + std::string(23, ' ') + "--show-config | --verify-only"),
              std::string::npos)
        << usage;
    for (const char* line : {" 3  port not found", " 8  file missing", "10  verification failed"})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}
