/*
 * Turns a mode into the bytes to send, opens a listening socket on a loopback port and forks a
 * child that feeds those bytes to one client at a time until it is killed. Script, socket and port
 * number are ready before the fork, so the two processes need no further exchange. The parent
 * keeps just the child's pid and the port. The two counters read this process's own entries under
 * /proc.
 */
#include "support/HostileServer.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace QuillonTest {

namespace {

// Everything the child sends is built before fork(): the child only makes system calls.
struct Script {
    const char* head;
    const char* repeat;
    size_t repeatSize;
    bool drip;
};

// These outlive scriptOf(), whose result points into them, and the fork gives the child its own
// copy.
char headerLine[4096];
char blanks[4096];

Script scriptOf(HostileServer::Mode mode) {
    // The block is one whole header line: 7 bytes of name, 4087 of 'a' and 2 of line end, so
    // repeating it gives one complete line after another.
    std::memset(headerLine, 'a', sizeof headerLine);
    std::memcpy(headerLine, "X-Pad: ", 7);
    std::memcpy(headerLine + sizeof headerLine - 2, "\r\n", 2);
    std::memset(blanks, ' ', sizeof blanks);
    switch (mode) {
    case HostileServer::Mode::EndlessHeader:
        return {"HTTP/1.0 200 OK\r\n", headerLine, sizeof headerLine, false};
    case HostileServer::Mode::EndlessBody:
        return {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nVER. 9.000", blanks,
                sizeof blanks, false};
    case HostileServer::Mode::Silent:
        return {nullptr, nullptr, 0, false};
    case HostileServer::Mode::SlowDrip:
        // Offset 8 lies past the 7-byte name, so the byte sent each time is an 'a' and the X-Drip
        // line never ends.
        return {"HTTP/1.0 200 OK\r\nX-Drip: ", headerLine + 8, 1, true};
    }
    return {};
}

// send() may take fewer bytes than asked, so the loop goes on from where it stopped. With
// MSG_NOSIGNAL a closed connection gives false here; SIGPIPE would end the child.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Serves one connection until the client goes away.
void serve(int fd, const Script& script) {
    char request[4096];
    (void)::recv(fd, request, sizeof request, 0);
    if (!script.head) {
        while (::recv(fd, request, sizeof request, 0) > 0) {
        }
        return;
    }
    if (!sendAll(fd, script.head, std::strlen(script.head)))
        return;
    const timespec pause{0, 50 * 1000 * 1000};
    while (sendAll(fd, script.repeat, script.repeatSize)) {
        if (script.drip)
            ::nanosleep(&pause, nullptr);
    }
}

[[noreturn]] void runChild(int listener, const Script& script) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        serve(fd, script);
        ::close(fd);
    }
}

} // namespace

HostileServer::HostileServer(Mode mode) {
    const Script script = scriptOf(mode);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0, so bind() lets the kernel choose a free one and getsockname() writes it
    // back into address.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return;
    }
    child_ = ::fork();
    if (child_ == 0)
        runChild(listener, script);
    ::close(listener);
    if (child_ > 0)
        port_ = ntohs(address.sin_port);
}

HostileServer::~HostileServer() {
    // After a failed start child_ is -1, and kill() with -1 would signal every process this user
    // may signal.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
}

QString HostileServer::Site() const {
    return port_ ? QStringLiteral("http://127.0.0.1:%1").arg(port_) : QString();
}

int Thread_Count() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

int Socket_Count() {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int sockets = 0;
    // Qt takes a link to "socket:[123]" for a broken one, as no such file exists, and lists it
    // only with System.
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:", 7) == 0)
            ++sockets;
    }
    return sockets;
}

} // namespace QuillonTest
