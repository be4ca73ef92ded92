#pragma once
// SIGINT, SIGTERM and SIGHUP while a run of many units goes on (the station, the fleet): the
// stop request of the updaters' engine, and a byte into a pipe that wakes the main thread. A
// second signal ends the program at once (exit 12), its ports released.

#include "ExitCodes.h"
#include "Interruption.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Quillon {

class InterruptWatch {
public:
    InterruptWatch() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
            fds_[0] = fds_[1] = -1;
        SerUpdate::catchInterrupts(kExitUnitsLeft);
        SerUpdate::setInterruptWake(fds_[1]);
    }
    ~InterruptWatch() {
        SerUpdate::setInterruptWake(-1);
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // True once an end signal came.
    bool Interrupted() const { return SerUpdate::interruptRequested(); }
    // Wakes the waiting main thread.
    void Wake() const {
        const char byte = 0;
        [[maybe_unused]] const ssize_t wrote = ::write(fds_[1], &byte, 1);
    }
    // Waits up to `timeout` for a wake-up or an end signal.
    void Wait(std::chrono::milliseconds timeout) const {
        pollfd watched{fds_[0], POLLIN, 0};
        if (::poll(&watched, 1, int(timeout.count())) > 0) {
            char drained[64];
            while (::read(fds_[0], drained, sizeof drained) > 0) {
            }
        }
    }

private:
    int fds_[2] = {-1, -1};
};

} // namespace Quillon
