#include "CommandLine.h"
#include "UpdateSequence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace SerUpdate;

namespace {
std::vector<std::string> list(std::initializer_list<const char*> items) {
    return {items.begin(), items.end()};
}
} // namespace

TEST(CommandLine, SplitsAtBlanksKeepingQuotedStretchesAndBackslashes) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {R"(\\.\COM3 FW FR PW PR "C:\Program Files\MASTER\sim52816.sim" "C:\p q\bin\")",
         list({R"(\\.\COM3)", "FW", "FR", "PW", "PR", R"(C:\Program Files\MASTER\sim52816.sim)",
               R"(C:\p q\bin\)"})},
        {"  a   b\t c  ", list({"a", "b", "c"})},
        {R"(x"y z"w "")", list({"xy zw", ""})},
        {"", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(splitCommandLine(text), expected) << text;
}

TEST(CommandLine, ReadsTokensByPositionInCapitals) {
    TUpdateArgs a = parseUpdateArgs(list({"/dev/pts/3", "fw", "Fr", "pw", "pr", "f.sim", "b/"}));
    EXPECT_EQ(a.Port_Device, "/dev/pts/3");
    EXPECT_TRUE(a.Write_Firmware && a.Read_Firmware && a.Write_Project && a.Read_Project);
    EXPECT_EQ(a.Firmware_File, "f.sim");
    EXPECT_EQ(a.Project_Folder, "b/");
    EXPECT_EQ(a.BankPath(), "b/bank.bin");
    EXPECT_EQ(a.BankFolder(), "b/");

    a = parseUpdateArgs(list({"p", "NO", "FR", "PW", "NO"})); // FR without FW is ignored
    EXPECT_FALSE(a.Write_Firmware || a.Read_Firmware || a.Read_Project);
    EXPECT_TRUE(a.Write_Project);
    EXPECT_TRUE(a.Firmware_File.empty() && a.Project_Folder.empty());
}

TEST(CommandLine, LaunchModeFollowsTheWriteFlags) {
    EXPECT_EQ(launchModeFor({}), TLaunchMode::Service);
    EXPECT_EQ(launchModeFor(list({"COM3"})), TLaunchMode::NothingToDo);
    EXPECT_EQ(launchModeFor(list({"COM3", "NO", "FR", "NO", "PR"})), TLaunchMode::NothingToDo);
    EXPECT_EQ(launchModeFor(list({"COM3", "fw"})), TLaunchMode::Automatic);
    EXPECT_EQ(launchModeFor(list({"COM3", "NO", "NO", "PW"})), TLaunchMode::Automatic);
}

TEST(ReadBackFiles, NameRunsTheDateAndTimeTogetherWithoutLeadingZeros) {
    const TLocalTime when{2024, 3, 5, 9, 7, 2, 45};
    EXPECT_EQ(readBackFileName("/f/", "USB", when), "/f/USB20243597245.b79");
    EXPECT_EQ(readBackFileName("bin/", "ParGen_", when), "bin/ParGen_20243597245.b79");
    EXPECT_EQ(folderOf("/a/b/sim52816.sim"), "/a/b/");
    EXPECT_EQ(folderOf(R"(C:\m\sim52816.sim)"), R"(C:\m\)");
    EXPECT_EQ(folderOf("sim52816.sim"), "");
}

TEST(ReadBackFiles, CompareLooksOnlyAtTheWrittenLengthAndAlwaysDeletes) {
    QTemporaryDir dir;
    const auto make = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    QByteArray data(450, 'a');
    data[300] = 'b';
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
        if (!c.back.isNull())
            make("r.b79", c.back);
        EXPECT_EQ(Compare_Files(written.toStdString(), back.toStdString()), c.equal) << c.name;
        EXPECT_FALSE(QFile::exists(back)) << c.name;
    }
}
