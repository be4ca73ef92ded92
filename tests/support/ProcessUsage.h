#pragma once
// What a benchmark's process, or its children that have ended, used: the figures the benchmarks
// print beside their times.

#include <sys/resource.h>

namespace QuillonTest {

// User and system CPU seconds of `who`: RUSAGE_SELF, or RUSAGE_CHILDREN for the children waited
// for.
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The most memory this process has held, in megabytes.
inline double peakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

} // namespace QuillonTest
