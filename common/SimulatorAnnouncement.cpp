/*
 * Keeps one small file per running simulator in a private folder and reads those files back as a
 * checked list. The folder is the only state the processes share: there is no lock, so writers
 * rely on link and rename being atomic. Announcing makes and checks the folder, writes a complete
 * draft and gives it the first simN whose holder is gone. Scanning opens the folder once, reads
 * the entries through that descriptor, parses them and only then looks at the process and the
 * terminal.
 */
#include "SimulatorAnnouncement.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Quillon {

namespace {

constexpr std::string_view kPrefix = "sim";
// A read asks for one byte more than this, so 4096 bytes pass while 4097 are recognised as too
// large.
constexpr std::size_t kLargestText = 4096;
// Bounds both the numbers that are handed out and the names a scan accepts, so that no announced
// file can be overlooked.
constexpr int kMostAnnouncements = 999;

std::string fileOf(const std::string& folder, int number) {
    return folder + '/' + std::string(kPrefix) + std::to_string(number);
}

// n of "simN" (no sign, no leading zero); nothing for any other name.
std::optional<int> numberOfName(std::string_view name) {
    if (!name.starts_with(kPrefix))
        return std::nullopt;
    name.remove_prefix(kPrefix.size());
    int number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // The order matters: for the bare name "sim" from_chars reports an error, so front() is not
    // reached on empty text. "sim07" fails on its leading zero, "sim-1" on the range and "sim2x"
    // on the unread rest.
    if (error != std::errc() || end != name.data() + name.size() || name.front() == '0' ||
        number < 1 || number > kMostAnnouncements)
        return std::nullopt;
    return number;
}

// Signal 0 delivers nothing and only asks whether the process exists. EPERM means that it exists
// but may not be signalled, so it counts as alive.
bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A live process of `user`: /proc names its owner.
bool aliveOf(pid_t pid, uid_t user) {
    struct stat info {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == user;
}

// Reads the small regular file `name` of `user` below the open folder: never through a link,
// never blocking (a FIFO); why not in `why`.
std::optional<std::string> readEntry(int folder, const std::string& name, uid_t user,
                                     std::string& why) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // With O_NOFOLLOW a link as the last part of the name fails with ELOOP, which gets a
        // plainer text here.
        why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::string text;
    // Type and owner are taken from the open descriptor, not from the name, so they describe the
    // very file that is read even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (info.st_uid != user) {
        why = "belongs to another user";
    } else {
        text.resize(kLargestText + 1);
        const ssize_t got = ::read(fd, text.data(), text.size());
        if (got < 0)
            why = std::strerror(errno);
        else if (std::size_t(got) > kLargestText)
            why = "too large";
        // An empty file leaves empty text and no reason; the parser then refuses it for its
        // missing keys.
        text.resize(got > 0 ? std::size_t(got) : 0);
    }
    ::close(fd);
    // The reason doubles as the failure flag, so callers must pass it in empty. One left over from
    // an earlier entry would reject a good file.
    if (!why.empty())
        return std::nullopt;
    return text;
}

// Announcement `number` of this user in `folder`, for the simulator's own bookkeeping.
std::optional<SimulatorAnnouncement> readAnnouncement(const std::string& folder, int number) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string why;
    const auto text =
        readEntry(fd, std::string(kPrefix) + std::to_string(number), ::getuid(), why);
    ::close(fd);
    return text ? parseAnnouncement(*text, number) : std::nullopt;
}

// Unix98 pseudo-terminal slaves have the majors 136 to 143.
bool pseudoTerminalOf(const std::string& path, uid_t user) {
    // lstat looks at the path itself, so a link to a terminal is seen as a link and fails the
    // device test.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_uid == user &&
           major(info.st_rdev) >= 136 && major(info.st_rdev) <= 143;
}

// The folder open, when it is a folder of `user` with mode 0700 (not reached through a link);
// -1 otherwise, with why (empty for a folder that does not exist).
int openOwnFolder(const std::string& folder, uid_t user, std::string& why) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A missing folder gives no reason because a scan treats it as "no simulators"; announce
        // supplies its own text for that case.
        why = errno == ENOENT ? std::string() : folder + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    // The mask 07777 includes the set-id and sticky bits, so 01700 is refused as well. On success
    // the caller owns the descriptor.
    if (::fstat(fd, &info) == 0 && info.st_uid == user && (info.st_mode & 07777) == 0700)
        return fd;
    why = "the folder " + folder + " is not this user's own with mode 0700";
    ::close(fd);
    return -1;
}

// Makes each level in turn: "/run/user" tries "/", "/run/" and "/run/user/", and an existing level
// is no error. An existing folder keeps its mode and owner, which is why announce checks them
// afterwards.
void makeFolder(const std::string& folder) {
    std::string path;
    std::istringstream parts(folder);
    for (std::string part; std::getline(parts, part, '/');) {
        path += part + '/';
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
    }
}

// Writes text into a new file beside the announcements, to be linked under its final name.
std::string writeDraft(const std::string& folder, const std::string& text) {
    // The leading dot keeps a draft from matching simN, so a scan skips it while it is being
    // written. mkstemp fills in the X characters in place.
    std::string draft = folder + "/.sim-XXXXXX";
    const int fd = ::mkstemp(draft.data());
    if (fd < 0)
        throw std::runtime_error("cannot write in " + folder + ": " + std::strerror(errno));
    // A short write counts as a failure, since a draft must be complete before it gets its final
    // name.
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!written) {
        ::unlink(draft.c_str());
        throw std::runtime_error("cannot write in " + folder);
    }
    return draft;
}

} // namespace

std::string announcementFolder(const std::string& runtimeFolder) {
    return runtimeFolder.empty() ? std::string() : runtimeFolder + "/quillon";
}

std::string announcementText(pid_t pid, const std::string& terminal) {
    return "pid=" + std::to_string(pid) + "\nterminal=" + terminal + '\n';
}

std::optional<SimulatorAnnouncement> parseAnnouncement(std::string_view text, int number) {
    SimulatorAnnouncement result{number, 0, {}};
    bool havePid = false, haveTerminal = false;
    while (!text.empty()) {
        // A last line without a newline is accepted: for "pid=12" the search finds none, end
        // becomes 6 and the whole rest is taken.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // A line without "=", a blank one included, refuses the whole text.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "pid") {
            const auto [last, error] =
                std::from_chars(value.data(), value.data() + value.size(), result.pid);
            if (havePid || error != std::errc() || last != value.data() + value.size() ||
                result.pid <= 0)
                return std::nullopt;
            havePid = true;
        } else if (key == "terminal") {
            // The cast keeps bytes from 0x80 up, as in UTF-8 paths, from turning negative and
            // counting as control characters.
            const bool control = std::any_of(value.begin(), value.end(),
                                             [](char c) { return (unsigned char)c < 0x20; });
            if (haveTerminal || !value.starts_with('/') || control)
                return std::nullopt;
            result.terminal = value;
            haveTerminal = true;
        }
    }
    if (!havePid || !haveTerminal)
        return std::nullopt;
    return result;
}

SimulatorAnnouncement announce(const std::string& folder, pid_t pid, const std::string& terminal) {
    makeFolder(folder);
    std::string why;
    const int own = openOwnFolder(folder, ::getuid(), why);
    if (own < 0)
        throw std::runtime_error(why.empty() ? "cannot open " + folder : why);
    ::close(own);
    const std::string draft = writeDraft(folder, announcementText(pid, terminal));
    for (int number = 1; number <= kMostAnnouncements; ++number) {
        const std::string path = fileOf(folder, number);
        // link() claims the name only when it is free, so two simulators never share one.
        if (::link(draft.c_str(), path.c_str()) == 0) {
            ::unlink(draft.c_str());
            return {number, pid, terminal};
        }
        if (errno != EEXIST)
            break;
        // An entry that cannot be read or parsed is taken over like one of an ended process. With
        // sim1 alive and sim2 ended, sim1 is passed by and the draft is renamed to sim2.
        const auto held = readAnnouncement(folder, number);
        if (!held || !alive(held->pid)) {
            // A stale file: replaced at once, so that the name is never missing for a live one.
            if (::rename(draft.c_str(), path.c_str()) == 0)
                return {number, pid, terminal};
            break;
        }
    }
    // Saved before the draft is removed, because unlink may overwrite errno.
    const int error = errno;
    ::unlink(draft.c_str());
    throw std::runtime_error("cannot announce the simulator in " + folder + ": " +
                             std::strerror(error));
}

void withdraw(const std::string& folder, int number, pid_t pid) {
    const auto held = readAnnouncement(folder, number);
    // The number may have passed to another simulator since, whose file must stay.
    if (held && held->pid == pid)
        ::unlink(fileOf(folder, number).c_str());
}

AnnouncementScan scanAnnouncements(const std::string& folder, uid_t user) {
    AnnouncementScan scan;
    if (folder.empty())
        return scan;
    std::string why;
    const int fd = openOwnFolder(folder, user, why);
    if (fd < 0) {
        if (!why.empty())
            scan.ignored.push_back(why);
        return scan;
    }
    // On success the stream takes over the descriptor and closedir closes it; only after a failure
    // must it be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return scan;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const auto number = numberOfName(entry->d_name);
        if (!number)
            continue;
        const std::string name = entry->d_name;
        why.clear();
        const auto text = readEntry(::dirfd(dir), name, user, why);
        // From here each test needs the one before it to have passed. A failed read skips them
        // all, with its reason already set.
        const auto announcement = text ? parseAnnouncement(*text, *number) : std::nullopt;
        if (text && !announcement)
            why = "not an announcement";
        else if (announcement && !alive(announcement->pid))
            continue; // a simulator that was killed: the next one takes its number over
        else if (announcement && !aliveOf(announcement->pid, user))
            why = "process " + std::to_string(announcement->pid) + " belongs to another user";
        else if (announcement && !pseudoTerminalOf(announcement->terminal, user))
            why = announcement->terminal + " is not a pseudo-terminal of this user";
        if (!why.empty()) {
            scan.ignored.push_back(name + ": " + why);
            continue;
        }
        scan.live.push_back(*announcement);
    }
    ::closedir(dir);
    // readdir gives no useful order; comparing numbers puts sim10 after sim2.
    std::sort(scan.live.begin(), scan.live.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
    return scan;
}

std::vector<SimulatorAnnouncement> liveAnnouncements(const std::string& folder) {
    return scanAnnouncements(folder, ::getuid()).live;
}

} // namespace Quillon
