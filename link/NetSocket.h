#pragma once
// The few socket calls the network transports need, on POSIX sockets and on Winsock. Standard
// C++ only; the platform headers stay in NetSocket.cpp.

#include "NetAddress.h"
#include "Transport.h"

#include <cstdint>
#include <string>

namespace SerUpdate {

// One socket; closed with the object.
class TNetSocket {
public:
    TNetSocket() = default;
    ~TNetSocket() { Close(); }
    TNetSocket(const TNetSocket&) = delete;
    TNetSocket& operator=(const TNetSocket&) = delete;

    // A non-blocking UDP socket bound to an ephemeral port; false with the system's code.
    bool OpenDatagram(int& code);
    // Connects a new non-blocking TCP socket to endpoint within timeoutMs, with TCP_NODELAY;
    // false with the system's code (0 when the time ran out).
    bool Connect(const TNetEndpoint& endpoint, int timeoutMs, int& code);
    void Close();
    bool IsOpen() const { return handle_ != kInvalid; }

    // Sends all of data on a connected socket; false with the system's code.
    bool SendAll(const char* data, std::size_t size, int& code);
    // Sends one datagram to endpoint; false with the system's code.
    bool SendTo(const TNetEndpoint& endpoint, const char* data, std::size_t size, int& code);
    // Takes at most size bytes without waiting: the number, 0 when nothing is there, -1 when
    // the peer has closed, -2 on an error (code set).
    int Receive(char* data, std::size_t size, int& code);
    // Takes one datagram without waiting: its length and sender, -1 when none is there, -2 on
    // an error (code set).
    int ReceiveFrom(char* data, std::size_t size, TNetEndpoint& from, int& code);
    // Waits at most timeoutMs until the socket is readable (or closed by the peer).
    bool WaitReadable(int timeoutMs);

private:
    using Handle = std::intptr_t;
    static constexpr Handle kInvalid = -1;
    Handle handle_ = kInvalid;
};

// The fault a failed connect or send means: an address this machine cannot use, or no answer.
TLinkFault networkFaultFor(int code);
// The system's text for a socket error code.
std::string socketErrorText(int code);

} // namespace SerUpdate
