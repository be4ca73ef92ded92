/*
 * Checks how running simulators make themselves known through small files named sim1, sim2 and so
 * on in a per-user folder. The tests announce, scan and withdraw against real processes,
 * pseudo-terminals and file modes, each in a temporary runtime folder. An announcement counts only
 * while its process lives and its text is well formed, and the scan also compares the owners of
 * folder, file, terminal and process with the user who looks. The ownership test changes owners
 * and starts a process under another user id, so it needs root.
 */
#include "SimulatorAnnouncement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Quillon;

namespace {

// The id of a process that has ended (and been reaped).
pid_t endedProcess() {
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // buffers it copied from the test. Waiting for it matters as well: until it is reaped, an
    // ended child keeps its id and still looks like an existing process to a signal check.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A failed ASSERT returns from this helper only; the calling test carries on. The text reaches the
// disk when the QFile is closed at the end of the scope.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A pseudo-terminal held open for the test, as a simulator holds its own.
class Pty {
public:
    Pty() {
        // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_CLOEXEC
        // keeps a started program from inheriting the descriptor, which would hold the terminal
        // open after this object is gone.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_TRUE(master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0);
        char name[128] = {};
        EXPECT_EQ(::ptsname_r(master_, name, sizeof name), 0);
        path_ = name;
    }
    // Closing the master removes the terminal's path from /dev/pts, so a Pty must outlive the
    // scans that should find its terminal.
    ~Pty() { ::close(master_); }
    // A copy would close the same descriptor a second time.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// A user id no file of the test belongs to until it is given one.
constexpr uid_t kOtherUser = 65534;

} // namespace

TEST(SimulatorAnnouncement, ReadsItsOwnTextAndRefusesMalformedOnes) {
    // The number 2 is not part of the text: the caller passes it in, and it comes back in the
    // result beside the pid and the terminal.
    const auto own = parseAnnouncement(announcementText(4321, "/dev/pts/7"), 2);
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, (SimulatorAnnouncement{2, 4321, "/dev/pts/7"}));
    // The unknown key "link" is skipped, and the last line needs no newline.
    EXPECT_TRUE(parseAnnouncement("terminal=/dev/pts/1\nlink=serial\npid=9", 1)); // any order

    // Each text breaks one rule: both keys are required exactly once, the pid is a positive number
    // that fits its type with nothing after it, and the terminal is an absolute path without
    // control characters, which also rules out a carriage return. A line without an equals sign
    // spoils the whole text, although an unknown key does not.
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

    const Pty first, second;
    EXPECT_TRUE(liveAnnouncements(folder).empty()); // no folder yet
    EXPECT_EQ(announce(folder, self, first.path()).number, 1);
    EXPECT_EQ(QFile::permissions(QString::fromStdString(folder)) & 0077, 0);
    EXPECT_EQ(announce(folder, self, second.path()).number, 2);

    const QString dir = QString::fromStdString(folder);
    const pid_t ended = endedProcess();
    // None of these four files may be listed: sim3 names an ended process, sim4 has a relative
    // terminal, sim05 has a leading zero and "other" lacks the prefix. The last two name the
    // running test itself, so a dead process cannot be what keeps them out.
    writeFile(dir + "/sim3", announcementText(ended, "/dev/pts/3").c_str());
    writeFile(dir + "/sim4", "pid=1\nterminal=relative\n");
    writeFile(dir + "/sim05", announcementText(self, "/dev/pts/5").c_str());
    writeFile(dir + "/other", announcementText(self, "/dev/pts/6").c_str());
    EXPECT_EQ(liveAnnouncements(folder), (std::vector<SimulatorAnnouncement>{
                                             {1, self, first.path()}, {2, self, second.path()}}));

    // An ended simulator's number is taken over; a malformed file counts as free as well.
    EXPECT_EQ(announce(folder, self, first.path()).number, 3);
    EXPECT_EQ(announce(folder, self, second.path()).number, 4);
    // Numbers 1 and 3 share one terminal and 2 and 4 the other; entries are told apart by number,
    // and a repeated terminal is not merged.
    EXPECT_EQ(liveAnnouncements(folder).size(), 4u);

    // Withdrawing removes only the process's own announcement; no draft is left behind.
    withdraw(folder, 1, ended);
    EXPECT_TRUE(QFile::exists(dir + "/sim1"));
    withdraw(folder, 1, self);
    EXPECT_FALSE(QFile::exists(dir + "/sim1"));
    // The freed number 1 is given out again although 2 to 4 are still taken, so the search starts
    // from the bottom each time.
    EXPECT_EQ(announce(folder, self, "/dev/pts/9").number, 1);
    // QDir leaves out names that begin with a dot unless Hidden is asked for, so without that flag
    // a leftover draft would go unnoticed.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(".sim-").size(), 0);
}

TEST(SimulatorAnnouncement, NoRuntimeFolderMeansNoAnnouncements) {
    EXPECT_EQ(announcementFolder(""), "");
    EXPECT_TRUE(liveAnnouncements("").empty());
    // Nobody can create a folder under /proc, not even root, so this failure does not depend on
    // who runs the suite.
    EXPECT_THROW(announce("/proc/no-such-folder/quillon", ::getpid(), "/dev/pts/1"),
                 std::runtime_error);
}

// Entries another user or a mistake planted: none is listed, each is named, and none blocks the
// look (a FIFO). The owner cases pass another user id to the scan, as the suite runs as root.
TEST(SimulatorAnnouncement, PlantedAnnouncementsAreIgnoredAndNamed) {
    const Pty pty, otherUsersPty;
    ASSERT_EQ(::chown(otherUsersPty.path().c_str(), kOtherUser, kOtherUser), 0);
    const pid_t self = ::getpid();
    const auto text = [](pid_t pid, const std::string& terminal) {
        return QByteArray::fromStdString(announcementText(pid, terminal));
    };
    const auto own = [](const QString& path) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
    };
    // A process of the other user, for the case where that user is the one who looks.
    QProcess sleeper;
    // setpriv replaces itself with sleep, so the id QProcess reports stays that of the process
    // running as user 65534.
    sleeper.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                   QStringLiteral("--clear-groups"), QStringLiteral("sleep"),
                   QStringLiteral("60")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const pid_t otherUsersProcess = pid_t(sleeper.processId());

    const struct {
        const char* name;
        std::function<void(const QString& folder)> plant;
        uid_t looking;
        const char* named; // in the reasons; nullptr: listed
    } cases[] = {
        {"folderOpenToOthers",
         [](const QString& folder) { ::chmod(QFile::encodeName(folder).constData(), 0755); },
         ::getuid(), "is not this user's own with mode 0700"},
        {"folderOfAnotherUser", [&](const QString& folder) { own(folder); }, ::getuid(),
         "is not this user's own with mode 0700"},
        {"fifo",
         [](const QString& folder) {
             ::mkfifo(QFile::encodeName(folder + "/sim2").constData(), 0600);
         },
         ::getuid(), "sim2: not a regular file"},
        {"linkToAnnouncement",
         [&](const QString& folder) {
             // The target is a valid announcement under a name the scan does not look for, so the
             // link alone is the reason for the refusal.
             writeFile(folder + "/.elsewhere", text(self, pty.path()));
             QFile::link(folder + "/.elsewhere", folder + "/sim2");
         },
         ::getuid(), "sim2: a symbolic link"},
        {"fileOfAnotherUser",
         [&](const QString& folder) {
             writeFile(folder + "/sim2", text(self, pty.path()));
             own(folder + "/sim2");
         },
         ::getuid(), "sim2: belongs to another user"},
        {"deviceThatIsNoTerminal",
         [&](const QString& folder) { writeFile(folder + "/sim2", text(self, "/dev/null")); },
         ::getuid(), "sim2: /dev/null is not a pseudo-terminal of this user"},
        {"linkToATerminal",
         [&](const QString& folder) {
             // The link leads to a terminal that would be accepted under its own path, so what is
             // refused is reaching it through a link.
             QFile::link(QString::fromStdString(pty.path()), folder + "/.tty");
             writeFile(folder + "/sim2", text(self, (folder + "/.tty").toStdString()));
         },
         ::getuid(), "/.tty is not a pseudo-terminal of this user"},
        {"terminalOfAnotherUser",
         [&](const QString& folder) {
             writeFile(folder + "/sim2", text(self, otherUsersPty.path()));
         },
         ::getuid(), "is not a pseudo-terminal of this user"},
        {"processOfAnotherUser",
         [&](const QString& folder) {
             // Folder, file and terminal all belong to the looking user here, which leaves the
             // owner of process 1 as the only mismatch.
             own(folder);
             writeFile(folder + "/sim2", text(1, otherUsersPty.path()));
             own(folder + "/sim2");
         },
         kOtherUser, "sim2: process 1 belongs to another user"},
        {"everythingOfTheLookingUser",
         [&](const QString& folder) {
             // The counterpart to the refusals: with the process owned by the looking user too,
             // sim2 must be listed.
             own(folder);
             writeFile(folder + "/sim2", text(otherUsersProcess, otherUsersPty.path()));
             own(folder + "/sim2");
         },
         kOtherUser, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir runtime;
        const std::string folder = announcementFolder(runtime.path().toStdString());
        const QString dir = QString::fromStdString(folder);
        ASSERT_EQ(announce(folder, self, pty.path()).number, 1); // a real one beside
        c.plant(dir);
        const AnnouncementScan scan = scanAnnouncements(folder, c.looking);
        std::string reasons;
        for (const std::string& why : scan.ignored)
            reasons += why + "\n";
        // The case name decides the expected count: in those starting with "folder" the whole
        // folder is refused, so the real sim1 is lost with it. Elsewhere sim1 must survive beside
        // the planted entry. Renaming a case can therefore change what it checks.
        const bool wholeFolder = std::string_view(c.name).starts_with("folder");
        if (!c.named) {
            // Only sim2 is left, as the sim1 announced by the test belongs to the user running it
            // and not to the one looking.
            ASSERT_EQ(scan.live.size(), 1u) << reasons;
            EXPECT_EQ(scan.live[0], (SimulatorAnnouncement{2, otherUsersProcess,
                                                           otherUsersPty.path()}));
            continue;
        }
        EXPECT_NE(reasons.find(c.named), std::string::npos) << reasons;
        for (const SimulatorAnnouncement& listed : scan.live)
            EXPECT_EQ(listed.number, 1) << "a planted entry is listed";
        if (c.looking == ::getuid())
            EXPECT_EQ(scan.live.size(), wholeFolder ? 0u : 1u) << reasons;
    }
    sleeper.kill();
    sleeper.waitForFinished();
}

// The simulator makes its folder 0700 and refuses one that others may write into.
TEST(SimulatorAnnouncement, TheSimulatorRefusesAFolderOthersMayWriteInto) {
    QTemporaryDir runtime;
    const Pty pty;
    const std::string folder = announcementFolder(runtime.path().toStdString());
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, so the open mode has to be set again explicitly.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    try {
        announce(folder, ::getpid(), pty.path());
        ADD_FAILURE() << "announced into a folder of mode 0777";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("mode 0700"), std::string::npos) << e.what();
    }
    // The refusal must come before anything is written, hidden drafts included.
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                             QDir::NoDotAndDotDot));
}
