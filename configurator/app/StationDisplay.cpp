/*
 * Keeps one line of state per port and writes it to the operator's stream. Port threads report
 * through Progress and Event, and the main thread calls Note and Redraw; one mutex guards the
 * lines and the stream. On a terminal the lines form a block that is overwritten in place, with
 * drawn_ telling whether it stands right above the cursor.
 */
#include "app/StationDisplay.h"

#include <cstdio>

namespace Quillon {

StationDisplay::StationDisplay(std::ostream& stream, bool terminal,
                               const std::vector<std::string>& ports)
    : stream_(stream), terminal_(terminal) {
    for (const std::string& port : ports)
        lines_.push_back({port, {}, "waiting", 0, {}});
}

void StationDisplay::Progress(std::size_t port, const std::string& unit, const std::string& stage,
                              int percent) {
    std::lock_guard lock(mutex_);
    PortLine& line = lines_.at(port);
    // Compared before the new values are stored. A change of percent alone prints nothing, which
    // keeps a log short.
    if (!terminal_ && (line.unit != unit || line.stage != stage) && !unit.empty())
        stream_ << line.port << ": unit " << unit << ' ' << stage << std::endl;
    line.unit = unit;
    line.stage = stage;
    line.percent = percent;
    // Without a unit the last outcome stays, so "ok" remains visible while the port waits.
    if (!unit.empty())
        line.outcome.clear();
}

void StationDisplay::Event(std::size_t port, const std::string& outcome, const std::string& message,
                           bool failure) {
    std::lock_guard lock(mutex_);
    PortLine& line = lines_.at(port);
    line.outcome = outcome;
    if (!terminal_)
        stream_ << line.port << ": " << message << std::endl;
    else if (failure)
        noteLocked(line.port + ": " + message);
}

void StationDisplay::Note(const std::string& message) {
    std::lock_guard lock(mutex_);
    noteLocked(message);
}

// Needs mutex_ held by the caller; Event has it already, and locking it twice would deadlock.
void StationDisplay::noteLocked(const std::string& message) {
    if (terminal_ && drawn_) {
        // The note goes above the ports' lines, which are then drawn again below it.
        stream_ << "\x1b[" << lines_.size() << "A\r\x1b[J";
        // The block is gone, so drawLocked must not move the cursor up again.
        drawn_ = false;
    }
    stream_ << message << std::endl;
    if (terminal_)
        drawLocked();
}

void StationDisplay::Redraw() {
    if (!terminal_)
        return;
    std::lock_guard lock(mutex_);
    drawLocked();
}

void StationDisplay::drawLocked() {
    // With 3 ports the cursor goes up 3 lines, to the first one, since each line ends with a
    // newline.
    if (drawn_)
        stream_ << "\x1b[" << lines_.size() << 'A';
    for (const PortLine& line : lines_)
        stream_ << "\r\x1b[2K" << lineOf(line) << '\n';
    stream_.flush();
    drawn_ = true;
}

std::string StationDisplay::lineOf(const PortLine& line) const {
    char percent[8];
    // Padded to three digits, so 7 and 100 take the same width.
    std::snprintf(percent, sizeof percent, "%3d%%", line.percent);
    std::string text = line.port + "  " + (line.unit.empty() ? "-" : line.unit) + "  " +
                       line.stage + "  " + percent;
    if (!line.outcome.empty())
        text += "  " + line.outcome;
    return text;
}

} // namespace Quillon
