#include "CommandLine.h"
#include "UpdateSequence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace SerUpdate;

namespace {
QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}
} // namespace

TEST(CommandLine, SplitsAtBlanksKeepingQuotedStretchesAndBackslashes) {
    const std::pair<const char*, QStringList> cases[] = {
        {R"(\\.\COM3 FW FR PW PR "C:\Program Files\MASTER\sim52816.sim" "C:\p q\bin\")",
         list({R"(\\.\COM3)", "FW", "FR", "PW", "PR", R"(C:\Program Files\MASTER\sim52816.sim)",
               R"(C:\p q\bin\)"})},
        {"  a   b\t c  ", list({"a", "b", "c"})},
        {R"(x"y z"w "")", list({"xy zw", ""})},
        {"", QStringList()},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(splitCommandLine(QString::fromUtf8(text)), expected) << text;
}

TEST(CommandLine, ReadsTokensByPositionInCapitals) {
    TUpdateArgs a = parseUpdateArgs(list({"/dev/pts/3", "fw", "Fr", "pw", "pr", "f.sim", "b/"}));
    EXPECT_EQ(a.Port_Device, QStringLiteral("/dev/pts/3"));
    EXPECT_TRUE(a.Write_Firmware && a.Read_Firmware && a.Write_Project && a.Read_Project);
    EXPECT_EQ(a.Firmware_File, QStringLiteral("f.sim"));
    EXPECT_EQ(a.Project_Folder, QStringLiteral("b/"));

    a = parseUpdateArgs(list({"p", "NO", "FR", "PW", "NO"})); // FR without FW is ignored
    EXPECT_FALSE(a.Write_Firmware || a.Read_Firmware || a.Read_Project);
    EXPECT_TRUE(a.Write_Project);
    EXPECT_TRUE(a.Firmware_File.isEmpty() && a.Project_Folder.isEmpty());
}

TEST(CommandLine, LaunchModeFollowsTheWriteFlags) {
    EXPECT_EQ(launchModeFor({}), TLaunchMode::Service);
    EXPECT_EQ(launchModeFor(list({"COM3"})), TLaunchMode::NothingToDo);
    EXPECT_EQ(launchModeFor(list({"COM3", "NO", "FR", "NO", "PR"})), TLaunchMode::NothingToDo);
    EXPECT_EQ(launchModeFor(list({"COM3", "fw"})), TLaunchMode::Automatic);
    EXPECT_EQ(launchModeFor(list({"COM3", "NO", "NO", "PW"})), TLaunchMode::Automatic);
}

TEST(ReadBackFiles, NameRunsTheDateAndTimeTogetherWithoutLeadingZeros) {
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7, 2, 45));
    EXPECT_EQ(readBackFileName(QStringLiteral("/f/"), QStringLiteral("USB"), when),
              QStringLiteral("/f/USB20243597245.b79"));
    EXPECT_EQ(readBackFileName(QStringLiteral("bin/"), QStringLiteral("ParGen_"), when),
              QStringLiteral("bin/ParGen_20243597245.b79"));
    EXPECT_EQ(folderOf(QStringLiteral("/a/b/sim52816.sim")), QStringLiteral("/a/b/"));
    EXPECT_EQ(folderOf(QStringLiteral(R"(C:\m\sim52816.sim)")), QStringLiteral(R"(C:\m\)"));
    EXPECT_EQ(folderOf(QStringLiteral("sim52816.sim")), QString());
}

// A firmware folder that this user may not write (an installed one) sends the read-back file to
// the user's cache folder.
TEST(ReadBackFiles, GoBesideTheirSourceWhenItIsWritableElseIntoTheCache) {
    QTemporaryDir dir;
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    const QString source = dir.path() + QLatin1Char('/');
    EXPECT_EQ(readBackFolderFor(source), source);
    const QString cache = dir.filePath(QStringLiteral("cache/quillon/"));
    EXPECT_EQ(readBackFolderFor(dir.filePath(QStringLiteral("gone/MASTER/"))), cache);
    EXPECT_TRUE(QDir(cache).exists());
    qputenv("XDG_CACHE_HOME", cacheBefore);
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
        EXPECT_EQ(Compare_Files(written, back), c.equal) << c.name;
        EXPECT_FALSE(QFile::exists(back)) << c.name;
    }
}
