// Feeds arbitrary bytes to the announcement reader, as a simulator's file in the runtime folder
// may hold anything. Checks what the port list relies on.
#include "SimulatorAnnouncement.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto announcement = Quillon::parseAnnouncement(text, 1);
    if (!announcement)
        return 0;
    const std::string& terminal = announcement->terminal;
    if (announcement->pid <= 0 || !terminal.starts_with('/') ||
        std::any_of(terminal.begin(), terminal.end(),
                    [](char c) { return (unsigned char)c < 0x20; }))
        std::abort();
    // What is written reads back the same.
    const auto again =
        Quillon::parseAnnouncement(Quillon::announcementText(announcement->pid, terminal), 1);
    if (!again || *again != *announcement)
        std::abort();
    return 0;
}
