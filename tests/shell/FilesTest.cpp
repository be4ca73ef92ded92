// Reading input files: only regular files, never blocking on a FIFO or a device, within a size
// limit.
#include "shell/Files.h"

#include "configurations/ParameterFile.h"
#include "language/LangTable.h"
#include "shell/ProgramState.h"
#include "shell/QuillonError.h"
#include "shell/Settings.h"
#include "shell/XmlDocument.h"
#include "update/UBoot.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Quillon;
using namespace std::chrono_literals;
using QuillonTest::ProjectFolder;

namespace {

// A failed ASSERT returns from this helper only, so the calling test continues.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The error text of reading `path`, or "" when it was read.
QString readError(const QString& path, qint64 limit) {
    try {
        Read_Input_File(path, limit);
        return {};
    } catch (const QuillonError& error) {
        return error.text();
    }
}

} // namespace

TEST(ReadInputFile, RefusesAnythingButARegularFileWithinTheLimit) {
    QTemporaryDir dir;
    const auto at = [&dir](const char* name) {
        return dir.filePath(QString::fromLatin1(name));
    };
    writeFile(at("ten"), "0123456789");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // link to /dev/zero below stands for input that never ends.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), at("zero")));
    ASSERT_TRUE(QFile::link(at("fifo"), at("to-fifo")));
    ASSERT_TRUE(QFile::link(at("ten"), at("to-ten")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    const struct {
        const char* name;
        qint64 limit;
        const char* error; // "" when the file is read
    } cases[] = {
        {"ten", 10, ""},
        {"to-ten", 10, ""},
        {"ten", 9, "larger than 9 bytes"},
        {"missing", 10, "No such file or directory"},
        {"fifo", 10, "not a regular file"},
        {"to-fifo", 10, "not a regular file"},
        {"zero", 10, "not a regular file"},
        {"folder", 10, "not a regular file"},
    };
    // The limit is inclusive: the ten-byte file is read with limit 10 and refused with limit 9.
    // Links are followed before the type is judged, so to-ten is read while to-fifo is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString error = readError(at(c.name), c.limit);
        if (*c.error == '\0') {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(Read_Input_File(at(c.name), c.limit), QByteArray("0123456789"));
        } else {
            // The message names the path as it was asked for, so a refused link appears under its
            // own name and not its target's.
            EXPECT_EQ(
                error,
                QStringLiteral("Cannot read %1: %2").arg(at(c.name), QString::fromLatin1(c.error)));
        }
    }
}

TEST(ReadInputFile, ASettingsFileThatIsAFifoCountsAsMissing) {
    ProjectFolder folder;
    const QByteArray fifo = QFile::encodeName(Settings_File());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // A writer that never writes: a reader of the FIFO would wait for ever.
    const int writer = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Differs from the default, so finding the default afterwards proves that Read_Setting ran and
    // reset it.
    State().Last_IP_Address = QStringLiteral("10.0.0.1");

    // Runs on a second thread so that a blocked read shows up as a failed check after five seconds
    // and does not hang the test run.
    auto reading = std::async(std::launch::async, &Read_Setting);
    const bool ended = reading.wait_for(5s) == std::future_status::ready;
    ::close(writer); // lets a stuck reader see the end of the FIFO
    // The reader must have finished before State is looked at, as both threads use the same
    // object.
    reading.wait();
    EXPECT_TRUE(ended) << "Read_Setting waited on the FIFO";
    EXPECT_EQ(State().Last_IP_Address, kDefaultIpAddress);
}

TEST(ReadInputFile, AnXmlFileOverTheLimitIsNotRead) {
    ProjectFolder folder;
    // Well-formed and naming the new hardware; only its size makes it unusable.
    QByteArray big = "<Par_Gen><Select_Device>1</Select_Device><!--";
    // The spaces alone fill the limit. The markup adds 45 bytes before them and 13 after, so the
    // file is 58 bytes too large.
    big += QByteArray(kMaxXmlFileBytes, ' ') + "--></Par_Gen>";
    writeFile(folder.path(QStringLiteral("ParGen.xml")), big);

    // Type_Hardware reports 0 and no error for the unusable file, so the document is loaded
    // directly below to see the reason.
    EXPECT_EQ(Type_Hardware(), 0);
    try {
        XmlDocument doc;
        doc.load(Parameter_File_Path());
        ADD_FAILURE() << "the oversized file was read";
    } catch (const QuillonError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Cannot read %1: larger than %2 bytes")
                                    .arg(Parameter_File_Path())
                                    .arg(kMaxXmlFileBytes));
    }

    // At the limit the file is still read.
    big.remove(big.indexOf("<!--") + 4, big.size() - kMaxXmlFileBytes);
    // Exactly the 58 surplus spaces were cut from inside the XML comment, so the content still
    // means the same.
    ASSERT_EQ(big.size(), kMaxXmlFileBytes);
    writeFile(folder.path(QStringLiteral("ParGen.xml")), big);
    // The same settings now give 1, which shows that size alone caused the 0 above.
    EXPECT_EQ(Type_Hardware(), 1);
}

TEST(ReadInputFile, ALanguageFileThatIsNoRegularFileLeavesTheTable) {
    ProjectFolder folder;
    // mkfifo creates no parent folders, so the language folder has to exist first.
    QDir().mkpath(State().Path_Language);
    const QString fifo = Lang_File_Path(QStringLiteral("Fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    // Gives the table known content, so that a load which cleared or changed its first entry would
    // be noticed.
    Load_Default_Lang();
    const QString before = Lang(0);

    auto reading = std::async(std::launch::async, &Load_Lang_File, fifo);
    const bool ended = reading.wait_for(5s) == std::future_status::ready;
    ::close(writer);
    // Lang may be read only once the loading thread is done with the table.
    reading.wait();
    EXPECT_TRUE(ended);
    EXPECT_EQ(Lang(0), before);
}
