#pragma once
// How a running quillon-simulator tells the configurator about its serial terminal: one small
// file per simulator, simN in the user's runtime folder ($XDG_RUNTIME_DIR/quillon), holding the
// simulator's process id and terminal path. The port list shows each one whose process is still
// alive as the entry SIMn. Standard C++ for Linux.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Quillon {

struct SimulatorAnnouncement {
    int number = 0; // n of simN, from 1
    pid_t pid = 0;
    std::string terminal; // the pseudo-terminal's path, e.g. /dev/pts/4
    bool operator==(const SimulatorAnnouncement&) const = default;
};

// The folder of the announcements below a runtime folder; empty when runtimeFolder is empty.
std::string announcementFolder(const std::string& runtimeFolder);

// The text of an announcement file: "pid=1234\nterminal=/dev/pts/4\n".
std::string announcementText(pid_t pid, const std::string& terminal);
// Reads such a text: both keys once, a positive pid, an absolute terminal path without control
// characters; unknown keys are skipped. Nothing for anything else.
std::optional<SimulatorAnnouncement> parseAnnouncement(std::string_view text, int number);

// Announces `terminal` of process `pid` in `folder` (made, mode 0700, when missing) under the
// lowest free simN; an announcement of a process that has ended counts as free and is replaced.
// The file appears complete or not at all. Returns it; throws std::runtime_error on failure,
// also when the folder is not this user's own with mode 0700 (another user could plant entries).
SimulatorAnnouncement announce(const std::string& folder, pid_t pid, const std::string& terminal);
// Removes announcement `number` from `folder` if it is still the one of `pid`.
void withdraw(const std::string& folder, int number, pid_t pid);

// What a look into the announcement folder found.
struct AnnouncementScan {
    // The announcements that count, by number.
    std::vector<SimulatorAnnouncement> live;
    // Why each entry (or the whole folder) was left out, "sim2: not a regular file", for the
    // user to see; an entry of an ended process, or no folder at all, is not named.
    std::vector<std::string> ignored;
};

// The announcements of `user` in `folder`. Only a folder of that user with mode 0700 counts; in
// it, an entry counts when it is a regular file of that user (read without following a link and
// without blocking), well formed, naming a pseudo-terminal of that user (not through a link) and
// the id of a live process of that user. Everything else is left out and named in `ignored`.
AnnouncementScan scanAnnouncements(const std::string& folder, uid_t user);
// The announcements of this user in `folder` that count (scanAnnouncements' live list).
std::vector<SimulatorAnnouncement> liveAnnouncements(const std::string& folder);

} // namespace Quillon
