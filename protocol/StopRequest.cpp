#include "StopRequest.h"

#include <algorithm>
#include <thread>

namespace SerUpdate {

bool pauseUnlessStopped(std::chrono::milliseconds duration, TStopFlag stop) {
    constexpr std::chrono::milliseconds kLook{10};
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
