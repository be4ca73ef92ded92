#include "StopRequest.h"

#include <algorithm>
#include <thread>

namespace SerUpdate {

bool pauseUnlessStopped(std::chrono::milliseconds duration, TStopFlag stop) {
    // Often enough for a person, seldom enough for a fleet of waiting units.
    constexpr std::chrono::milliseconds kLook{50};
    if (!stop) {
        std::this_thread::sleep_for(duration);
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (stopRequested(stop))
            return true;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kLook));
    }
}

} // namespace SerUpdate
