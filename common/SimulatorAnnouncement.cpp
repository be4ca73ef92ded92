/*
 * Keeps a register of running simulators as small numbered text files, with no lock and no server
 * process. announce puts the whole text into a draft first, then links it under the first free
 * name or renames it over a file whose process has ended. Readers share one path: a size limit, a
 * strict parse, then a question to the kernel whether the process lives. A simulator that ends
 * without calling withdraw leaves its file behind; liveAnnouncements skips that file and a later
 * announce may take its number over.
 */
#include "SimulatorAnnouncement.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillon {

namespace {

constexpr std::string_view kPrefix = "sim";
constexpr std::size_t kLargestText = 4096;
constexpr int kMostAnnouncements = 999;

std::string fileOf(const std::string& folder, int number) {
    return folder + '/' + std::string(kPrefix) + std::to_string(number);
}

// n of "simN" (no sign, no leading zero); nothing for any other name.
std::optional<int> numberOfName(std::string_view name) {
    // Refused are "sim12x" (digits stop before the end), "sim07" (leading zero), "sim-1" and
    // "sim1000" (out of range). For a bare "sim" from_chars already reports an error, so front()
    // is not reached on an empty view.
    if (!name.starts_with(kPrefix))
        return std::nullopt;
    name.remove_prefix(kPrefix.size());
    int number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size() || name.front() == '0' ||
        number < 1 || number > kMostAnnouncements)
        return std::nullopt;
    return number;
}

// Signal 0 delivers nothing and just tests the target. EPERM means the process exists but belongs
// to another user, so it counts as alive. The pid must be positive, because kill() takes 0 and
// negative values as process groups; parseAnnouncement refuses those.
bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Room for one byte more than allowed: a file of 4096 bytes passes, while a longer one fills
    // 4097 and is refused instead of being cut short and parsed.
    std::string text(kLargestText + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    if (text.size() > kLargestText)
        return std::nullopt;
    return text;
}

// A missing, oversized or malformed file gives the same empty result, and announce treats each of
// them as a name it may take over.
std::optional<SimulatorAnnouncement> readAnnouncement(const std::string& folder, int number) {
    const auto text = readSmallFile(fileOf(folder, number));
    return text ? parseAnnouncement(*text, number) : std::nullopt;
}

void makeFolder(const std::string& folder) {
    std::string path;
    std::istringstream parts(folder);
    // Makes each level in turn. For "/run/x" the first part is empty, so the first path tried is
    // "/", which exists and passes as EEXIST. A level that exists keeps its mode.
    for (std::string part; std::getline(parts, part, '/');) {
        path += part + '/';
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
    }
}

// Writes text into a new file beside the announcements, to be linked under its final name.
std::string writeDraft(const std::string& folder, const std::string& text) {
    // The draft lies in the same folder because link() and rename() cannot cross file systems. Its
    // leading dot keeps numberOfName from taking it for an announcement. mkstemp writes the chosen
    // name over the X's, hence the modifiable string.
    std::string draft = folder + "/.sim-XXXXXX";
    const int fd = ::mkstemp(draft.data());
    if (fd < 0)
        throw std::runtime_error("cannot write in " + folder + ": " + std::strerror(errno));
    // A short write counts as a failure too, so a partly written draft does not get a final name.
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
        // Without a closing newline find() gives npos, and both minimums stop at the end of the
        // text: "pid=7" has end 5 and exactly 5 characters are removed.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // The first '=' divides the line, so a terminal path may contain more of them. A blank
        // line has none and makes the whole text invalid.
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
            // The cast matters where char is signed: bytes of UTF-8 letters would be negative
            // there and count as control characters.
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
    const std::string draft = writeDraft(folder, announcementText(pid, terminal));
    for (int number = 1; number <= kMostAnnouncements; ++number) {
        const std::string path = fileOf(folder, number);
        // link() claims the name only when it is free, so two simulators never share one.
        if (::link(draft.c_str(), path.c_str()) == 0) {
            ::unlink(draft.c_str());
            return {number, pid, terminal};
        }
        // Any failure other than a taken name would meet the next number as well, so the search
        // ends.
        if (errno != EEXIST)
            break;
        const auto held = readAnnouncement(folder, number);
        // With sim1 alive and sim2 left by an ended process, the loop passes 1 and returns 2.
        // After the rename the draft's name is gone, so there is nothing to unlink.
        if (!held || !alive(held->pid)) {
            // A stale file: replaced at once, so that the name is never missing for a live one.
            if (::rename(draft.c_str(), path.c_str()) == 0)
                return {number, pid, terminal};
            break;
        }
    }
    // Saved first, since unlink() may overwrite errno.
    const int error = errno;
    ::unlink(draft.c_str());
    throw std::runtime_error("cannot announce the simulator in " + folder + ": " +
                             std::strerror(error));
}

void withdraw(const std::string& folder, int number, pid_t pid) {
    // A missing or malformed file is left as it is, without an error.
    const auto held = readAnnouncement(folder, number);
    if (held && held->pid == pid)
        ::unlink(fileOf(folder, number).c_str());
}

std::vector<SimulatorAnnouncement> liveAnnouncements(const std::string& folder) {
    std::vector<SimulatorAnnouncement> found;
    if (folder.empty())
        return found;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened, such as one not made yet, means no simulators and is no
    // error.
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const auto number = numberOfName(entry->d_name);
        if (!number)
            continue;
        const auto announcement = readAnnouncement(folder, *number);
        if (announcement && alive(announcement->pid))
            found.push_back(*announcement);
    }
    ::closedir(dir);
    // readdir() returns entries in no particular order.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
    return found;
}

} // namespace Quillon
