#pragma once
// A request to end a run early. The program owns one std::atomic<bool> (a signal handler or
// another thread raises it) and hands its address to the run; every wait of the run looks at it,
// and the worker ends its request once the block in flight has had its answer. Standard C++ only.

#include <atomic>
#include <chrono>

namespace SerUpdate {

// Null: the run cannot be stopped.
using TStopFlag = const std::atomic<bool>*;

// True once stop has been raised.
inline bool stopRequested(TStopFlag stop) {
    return stop != nullptr && stop->load();
}

// Sleeps for duration, or until stop is raised (looked at every 50 ms); true when raised.
bool pauseUnlessStopped(std::chrono::milliseconds duration, TStopFlag stop);

} // namespace SerUpdate
