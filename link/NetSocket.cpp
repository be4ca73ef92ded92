#include "NetSocket.h"

#include <cstring>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601 // WSAPoll: Windows Vista and later
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace SerUpdate {

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
int lastError() {
    return WSAGetLastError();
}
bool wouldBlock(int code) {
    return code == WSAEWOULDBLOCK;
}
bool connectPending(int code) {
    return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS;
}
int pollSockets(WSAPOLLFD* fds, ULONG count, int timeoutMs) {
    return WSAPoll(fds, count, timeoutMs);
}
using PollFd = WSAPOLLFD;
void closeNative(NativeSocket s) {
    ::closesocket(s);
}
bool setNonBlocking(NativeSocket s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
// Winsock must be started once per process before the first socket.
bool startNetwork() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
constexpr int kNoSignal = 0;
#else
using NativeSocket = int;
int lastError() {
    return errno;
}
bool wouldBlock(int code) {
    return code == EAGAIN || code == EWOULDBLOCK;
}
bool connectPending(int code) {
    return code == EINPROGRESS;
}
using PollFd = pollfd;
int pollSockets(pollfd* fds, nfds_t count, int timeoutMs) {
    int result;
    do
        result = ::poll(fds, count, timeoutMs);
    while (result < 0 && errno == EINTR);
    return result;
}
void closeNative(NativeSocket s) {
    ::close(s);
}
bool setNonBlocking(NativeSocket s) {
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
bool startNetwork() {
    return true;
}
constexpr int kNoSignal = MSG_NOSIGNAL; // a dropped connection is an error code, not SIGPIPE
#endif

sockaddr_in socketAddress(const TNetEndpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.Address);
    address.sin_port = htons(endpoint.Port);
    return address;
}

NativeSocket native(std::intptr_t handle) {
    return static_cast<NativeSocket>(handle);
}

} // namespace

bool TNetSocket::OpenDatagram(int& code) {
    Close();
    if (!startNetwork()) {
        code = lastError();
        return false;
    }
    const NativeSocket s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == NativeSocket(kInvalid)) {
        code = lastError();
        return false;
    }
    handle_ = std::intptr_t(s);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || !setNonBlocking(s)) {
        code = lastError();
        Close();
        return false;
    }
    return true;
}

bool TNetSocket::Connect(const TNetEndpoint& endpoint, int timeoutMs, int& code) {
    Close();
    if (!startNetwork()) {
        code = lastError();
        return false;
    }
    const NativeSocket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == NativeSocket(kInvalid)) {
        code = lastError();
        return false;
    }
    handle_ = std::intptr_t(s);
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (!setNonBlocking(s)) {
        code = lastError();
        Close();
        return false;
    }
    const sockaddr_in address = socketAddress(endpoint);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        code = lastError();
        if (!connectPending(code)) {
            Close();
            return false;
        }
        PollFd fd{};
        fd.fd = s;
        fd.events = POLLOUT;
        if (pollSockets(&fd, 1, timeoutMs) <= 0) {
            code = 0;
            Close();
            return false;
        }
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        if (error != 0) {
            code = error;
            Close();
            return false;
        }
    }
    code = 0;
    return true;
}

void TNetSocket::Close() {
    if (handle_ != kInvalid)
        closeNative(native(handle_));
    handle_ = kInvalid;
}

bool TNetSocket::SendAll(const char* data, std::size_t size, int& code) {
    while (size > 0) {
        const auto sent = ::send(native(handle_), data, int(size), kNoSignal);
        if (sent < 0) {
            code = lastError();
            if (!wouldBlock(code))
                return false;
            PollFd fd{};
            fd.fd = native(handle_);
            fd.events = POLLOUT;
            if (pollSockets(&fd, 1, 1000) <= 0)
                return false;
            continue;
        }
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

bool TNetSocket::SendTo(const TNetEndpoint& endpoint, const char* data, std::size_t size,
                        int& code) {
    const sockaddr_in address = socketAddress(endpoint);
    const auto sent = ::sendto(native(handle_), data, int(size), kNoSignal,
                               reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent >= 0 && std::size_t(sent) == size)
        return true;
    code = sent < 0 ? lastError() : 0;
    return false;
}

int TNetSocket::Receive(char* data, std::size_t size, int& code) {
    const auto got = ::recv(native(handle_), data, int(size), 0);
    if (got > 0)
        return int(got);
    if (got == 0)
        return -1;
    code = lastError();
    return wouldBlock(code) ? 0 : -2;
}

int TNetSocket::ReceiveFrom(char* data, std::size_t size, TNetEndpoint& from, int& code) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const auto got = ::recvfrom(native(handle_), data, int(size), 0,
                                reinterpret_cast<sockaddr*>(&address), &length);
    if (got < 0) {
        code = lastError();
#ifdef _WIN32
        // A datagram larger than the buffer, or an ICMP "port unreachable" for an earlier send:
        // neither is a reply, and the socket stays usable.
        if (code == WSAEMSGSIZE || code == WSAECONNRESET)
            return 0;
#else
        if (code == ECONNREFUSED)
            return 0; // an ICMP "port unreachable" for an earlier send
#endif
        return wouldBlock(code) ? -1 : -2;
    }
    from = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
    return int(got);
}

bool TNetSocket::WaitReadable(int timeoutMs) {
    PollFd fd{};
    fd.fd = native(handle_);
    fd.events = POLLIN;
    return pollSockets(&fd, 1, timeoutMs) > 0;
}

TLinkFault networkFaultFor(int code) {
#ifdef _WIN32
    switch (code) {
    case WSAENETUNREACH:
    case WSAEADDRNOTAVAIL:
    case WSAEAFNOSUPPORT:
    case WSAEACCES:
    case WSAENETDOWN:
        return TLinkFault::AddressUnusable;
    default:
        return TLinkFault::NoAnswer;
    }
#else
    switch (code) {
    case ENETUNREACH:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
    case EACCES:
    case ENETDOWN:
    case EINVAL:
        return TLinkFault::AddressUnusable;
    default:
        return TLinkFault::NoAnswer;
    }
#endif
}

std::string socketErrorText(int code) {
    if (code == 0)
        return "no answer in time";
#ifdef _WIN32
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code),
                   0, text, sizeof text, nullptr);
    std::string result(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
#else
    return std::strerror(code);
#endif
}

} // namespace SerUpdate
