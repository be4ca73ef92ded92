/*
 * Turns end signals into a flag that the run can poll, and a repeated one into an immediate exit.
 * The handler and the ordinary code share their state through atomics. Ports are noted and
 * forgotten as they open and close, so that the exit path can release their exclusive mode.
 */
#include "Interruption.h"

#include <array>
#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace SerUpdate {

namespace {

std::atomic<bool> stopRequest{false};
std::atomic<int> signalsSeen{0};
std::atomic<int> exitCode{13};
std::atomic<int> wakeFd{-1};
// Only atomics are touched by the handler; a slot holds a descriptor + 1, a free one 0.
std::array<std::atomic<int>, 64> openPorts{};

extern "C" void onEndSignal(int) {
    // fetch_add returns the earlier count, 0 for the first signal and 1 for the second, so again
    // is false just once.
    const bool again = signalsSeen.fetch_add(1) > 0;
    stopRequest = true;
#ifndef _WIN32
    if (const int fd = wakeFd; fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t wrote = ::write(fd, &byte, 1);
    }
    if (again) {
        // _exit runs no destructors, so exclusive mode is cleared here first.
        for (auto& slot : openPorts)
            if (const int held = slot; held > 0)
                ::ioctl(held - 1, TIOCNXCL);
        ::_exit(exitCode);
    }
#else
    if (again)
        std::_Exit(exitCode);
    // On Windows, delivery resets the handler to the default, so it is installed again.
    std::signal(SIGINT, onEndSignal);
    std::signal(SIGTERM, onEndSignal);
#endif
}

} // namespace

const std::atomic<bool>* catchInterrupts(int immediateExitCode) {
    exitCode = immediateExitCode;
    stopRequest = false;
    signalsSeen = 0;
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A device half written because the reader of its progress went away would be worse than
    // progress lines lost.
    ::signal(SIGPIPE, SIG_IGN);
#else
    std::signal(SIGINT, onEndSignal);
    std::signal(SIGTERM, onEndSignal);
#endif
    return &stopRequest;
}

bool interruptRequested() {
    return stopRequest.load();
}

void setInterruptWake(int fd) {
    wakeFd = fd;
}

void notePortOpened(int fd) {
    for (auto& slot : openPorts) {
        // A failed exchange overwrites the expected value, so it is set anew for each slot.
        int free = 0;
        if (slot.compare_exchange_strong(free, fd + 1))
            return;
    }
}

void notePortClosed(int fd) {
    for (auto& slot : openPorts) {
        int held = fd + 1;
        if (slot.compare_exchange_strong(held, 0))
            return;
    }
}

} // namespace SerUpdate
