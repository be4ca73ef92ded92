#pragma once
// The boot frames over one TCP connection: a byte stream like the serial line. A connection that
// drops is made again before the next frame, a limited number of times in a run. Standard C++.

#include "NetSocket.h"
#include "Transport.h"

#include <chrono>

namespace SerUpdate {

// Limits of a TCP link.
struct TTcpLimits {
    std::chrono::milliseconds Connect{5000};
    // Connections made again after a drop, in the whole run.
    int Reconnects = 3;
};

class TTcpTransport : public TTransport {
public:
    TTcpTransport(TNetEndpoint device, TTcpLimits limits = {});

    TLinkStatus Open() override;
    void SendFrame(std::string_view frame) override;
    int TakeReply(std::string& reply, int limit) override;
    bool WaitForReply(int timeoutMs) override;
    int MaxReplyLength(TReplyKind kind, int configured) override;

    // Connections made again so far.
    int ReconnectsUsed() const { return reconnects_; }

private:
    TLinkStatus connect();
    void reconnectIfDropped();
    void discardQueued();
    [[noreturn]] void lost(int code);

    TNetEndpoint device_;
    TTcpLimits limits_;
    TNetSocket socket_;
    int reconnects_ = 0;
};

} // namespace SerUpdate
