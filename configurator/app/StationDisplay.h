#pragma once
// What the operator of the production station sees, written from every port's thread: on a
// terminal one line per port (port, unit, stage, percent, outcome) redrawn in place, otherwise
// one plain line per event.

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace Quillon {

// The state of one port as its line shows it.
struct PortLine {
    std::string port;
    std::string unit;
    std::string stage = "waiting";
    int percent = 0;
    std::string outcome;
};

class StationDisplay {
public:
    // A display of these ports on `stream`; `terminal` redraws their lines in place.
    StationDisplay(std::ostream& stream, bool terminal, const std::vector<std::string>& ports);

    // The port's unit, stage and percent; on a terminal the next Redraw shows them.
    void Progress(std::size_t port, const std::string& unit, const std::string& stage, int percent);
    // Something that happened on a port: its line's outcome on a terminal, a plain line
    // otherwise. A failure's message also stands above the ports' lines on a terminal.
    void Event(std::size_t port, const std::string& outcome, const std::string& message,
               bool failure = false);
    // A message about the whole station, on a line of its own.
    void Note(const std::string& message);
    // Redraws the ports' lines (terminal only).
    void Redraw();

private:
    std::string lineOf(const PortLine& line) const;
    void drawLocked();
    void noteLocked(const std::string& message);

    std::ostream& stream_;
    bool terminal_;
    std::vector<PortLine> lines_;
    bool drawn_ = false;
    std::mutex mutex_;
};

} // namespace Quillon
