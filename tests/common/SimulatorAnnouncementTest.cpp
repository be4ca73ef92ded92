/*
 * Checks how simulators make themselves known through small files in a runtime folder: the text
 * format, the numbering and the clean-up. The text tests work on strings alone, while the folder
 * test runs one sequence in a temporary folder, where each step relies on the files left by the
 * steps before it. The test's own process id stands for a running simulator and the id of a reaped
 * child for one that has ended.
 */
#include "SimulatorAnnouncement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Quillon;

namespace {

// The id of a process that has ended (and been reaped).
pid_t endedProcess() {
    // The child leaves by _exit, so it runs none of the test program's exit handlers. Until
    // waitpid has reaped it, its id would still belong to a zombie process and could pass for a
    // live one.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Returns void because ASSERT_TRUE needs that; a failure leaves just this helper, not the calling
// test. The file is closed when `file` goes out of scope.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(SimulatorAnnouncement, ReadsItsOwnTextAndRefusesMalformedOnes) {
    // The number is not part of the text: the 2 passed here comes back in the result.
    const auto own = parseAnnouncement(announcementText(4321, "/dev/pts/7"), 2);
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, (SimulatorAnnouncement{2, 4321, "/dev/pts/7"}));
    EXPECT_TRUE(parseAnnouncement("terminal=/dev/pts/1\nlink=serial\npid=9", 1)); // any order

    // Each text breaks one rule, among them an id above zero that fits its type, no key given
    // twice, an absolute terminal path and no control characters, which is why the \r of a Windows
    // line end is refused.
    const char* malformed[] = {
        "",
        "pid=12\n",
        "terminal=/dev/pts/1\n",
        "pid=0\nterminal=/dev/pts/1\n",
        "pid=-3\nterminal=/dev/pts/1\n",
        "pid=12x\nterminal=/dev/pts/1\n",
        "pid=\nterminal=/dev/pts/1\n",
        "pid=99999999999999\nterminal=/dev/pts/1\n",
        "pid=12\npid=13\nterminal=/dev/pts/1\n",
        "pid=12\nterminal=dev/pts/1\n",
        "pid=12\nterminal=\n",
        "pid=12\nterminal=/dev/pts/1\nterminal=/dev/pts/2\n",
        "pid=12\nterminal=/dev/pts/1\r\n",
        "pid=12\nterminal=/dev/\x1b[31m\n",
        "pid=12\nnonsense\nterminal=/dev/pts/1\n",
    };
    for (const char* text : malformed)
        EXPECT_FALSE(parseAnnouncement(text, 1)) << text;
}

TEST(SimulatorAnnouncement, TakesTheLowestFreeNumberAndListsOnlyLiveOnes) {
    QTemporaryDir runtime;
    const std::string folder = announcementFolder(runtime.path().toStdString());
    const pid_t self = ::getpid();

    EXPECT_TRUE(liveAnnouncements(folder).empty()); // no folder yet
    EXPECT_EQ(announce(folder, self, "/dev/pts/1").number, 1);
    EXPECT_EQ(QFile::permissions(QString::fromStdString(folder)) & 0077, 0);
    EXPECT_EQ(announce(folder, self, "/dev/pts/2").number, 2);

    const QString dir = QString::fromStdString(folder);
    const pid_t ended = endedProcess();
    // Four files that must not be listed: an ended process, a relative terminal, a number with a
    // leading zero and a foreign name. The last two carry a live id, so only their names can rule
    // them out.
    writeFile(dir + "/sim3", announcementText(ended, "/dev/pts/3").c_str());
    writeFile(dir + "/sim4", "pid=1\nterminal=relative\n");
    writeFile(dir + "/sim05", announcementText(self, "/dev/pts/5").c_str());
    writeFile(dir + "/other", announcementText(self, "/dev/pts/6").c_str());
    EXPECT_EQ(liveAnnouncements(folder), (std::vector<SimulatorAnnouncement>{
                                             {1, self, "/dev/pts/1"}, {2, self, "/dev/pts/2"}}));

    // An ended simulator's number is taken over; a malformed file counts as free as well.
    EXPECT_EQ(announce(folder, self, "/dev/pts/7").number, 3);
    EXPECT_EQ(announce(folder, self, "/dev/pts/8").number, 4);
    EXPECT_EQ(liveAnnouncements(folder).size(), 4u);

    // Withdrawing removes only the process's own announcement; no draft is left behind.
    withdraw(folder, 1, ended);
    EXPECT_TRUE(QFile::exists(dir + "/sim1"));
    withdraw(folder, 1, self);
    EXPECT_FALSE(QFile::exists(dir + "/sim1"));
    EXPECT_EQ(announce(folder, self, "/dev/pts/9").number, 1);
    // Drafts have names starting with a dot, so without QDir::Hidden this check would pass even if
    // some were left.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(".sim-").size(), 0);
}

TEST(SimulatorAnnouncement, NoRuntimeFolderMeansNoAnnouncements) {
    EXPECT_EQ(announcementFolder(""), "");
    EXPECT_TRUE(liveAnnouncements("").empty());
    // No folder can be created under /proc, not even by root, so the failure is certain whoever
    // runs the test.
    EXPECT_THROW(announce("/proc/no-such-folder/quillon", ::getpid(), "/dev/pts/1"),
                 std::runtime_error);
}
