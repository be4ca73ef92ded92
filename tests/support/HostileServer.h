#pragma once
// An HTTP server on 127.0.0.1 that never gives a usable answer, for tests of the version check's
// limits. It runs in a child process of its own, so that it keeps sending after the check has
// given up and adds no thread or socket to the process under test.

#include <QString>
#include <sys/types.h>

namespace QuillonTest {

class HostileServer {
public:
    enum class Mode {
        EndlessHeader, // a status line, then header lines without end, as fast as taken
        EndlessBody,   // a version followed by blanks without end, as fast as taken
        Silent,        // reads the request and never answers
        SlowDrip,      // a status line, then one header byte every 50 ms, for ever
    };

    explicit HostileServer(Mode mode);
    ~HostileServer(); // kills the child
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // "http://127.0.0.1:<port>"; empty when the server could not start.
    QString Site() const;

private:
    pid_t child_ = -1;
    unsigned short port_ = 0;
};

// The number of threads of this process.
int Thread_Count();
// The number of sockets this process holds open.
int Socket_Count();

} // namespace QuillonTest
