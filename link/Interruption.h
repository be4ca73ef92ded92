#pragma once
// How SIGINT, SIGTERM and SIGHUP end a run honestly. The first signal raises a stop request that
// the run's waits look at: the block in flight gets its answer, the port is released, and the run
// reports "interrupted". A second signal ends the program at once, after clearing the exclusive
// mode of every serial port still open. Output that nobody reads any more (a pager or `head` that
// has ended: SIGPIPE) ends no run: the writes fail, and the run goes on to its end and its log
// record. Standard C++ (POSIX signals; on Windows SIGINT and SIGTERM through std::signal).

#include <atomic>

namespace SerUpdate {

// Installs the handlers of the three signals, ignores SIGPIPE, and returns the stop request the
// three raise, cleared.
// immediateExitCode ends the program on a second signal.
const std::atomic<bool>* catchInterrupts(int immediateExitCode);
// True once one of the signals came.
bool interruptRequested();
// A descriptor that receives one byte for each signal, to wake a thread that waits on it (-1:
// none).
void setInterruptWake(int fd);

// Serial ports a second signal releases: noted on open, forgotten on close.
void notePortOpened(int fd);
void notePortClosed(int fd);

} // namespace SerUpdate
