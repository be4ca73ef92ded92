#pragma once
// The boot frames over UDP: one request frame a datagram; a reply is one datagram from the
// device's boot port that starts with the first 10 characters of the request it answers
// (selector, address, command). Datagrams from anywhere else, or with another prefix, are
// ignored, so a late or doubled reply never answers the next request. The wait for a reply
// adapts to the measured round trip and doubles after each timeout. Standard C++ only.

#include "BootFrames.h"
#include "NetSocket.h"
#include "Transport.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace SerUpdate {

// The text of a reply datagram after its prefix, when its first 10 characters are those of the
// waiting request's frame (requestPrefix); nothing for any other datagram.
std::optional<std::string_view> udpReplyBody(std::string_view datagram,
                                             std::string_view requestPrefix);

// Bounds of the adaptive wait.
struct TUdpLimits {
    std::chrono::milliseconds MinWait{5};
    std::chrono::milliseconds MaxWait{500};
    // The wait before a round trip has been measured.
    std::chrono::milliseconds FirstWait{500};
    // The longest wait after timeouts have doubled it (never over the worker's configured limit).
    std::chrono::milliseconds BackoffWait{2000};
};

class TUdpTransport : public TTransport {
public:
    TUdpTransport(TNetEndpoint device, TUdpLimits limits = {});

    TLinkStatus Open() override;
    void SendFrame(std::string_view frame) override;
    int TakeReply(std::string& reply, int limit) override;
    bool WaitForReply(int timeoutMs) override;
    int MaxReplyLength(TReplyKind kind, int configured) override;
    // None: a reply of the earlier sending is told apart by its prefix, not by waiting for quiet,
    // and the wait before the repeat has already grown with each timeout.
    std::chrono::milliseconds RetryPause(std::chrono::milliseconds) override { return {}; }
    // Acknowledgements and data replies: the smoothed round trip plus four times its mean
    // deviation, but at least one and a half round trips, within the limits, doubled for each
    // timeout since the last measured round trip (up to BackoffWait); an erase keeps the
    // configured wait.
    std::chrono::milliseconds ReplyWait(TReplyKind kind,
                                        std::chrono::milliseconds configured) override;
    bool SendToPort(std::uint16_t port, std::string_view frame) override;

    // The smoothed round trip so far (zero before the first measurement).
    std::chrono::microseconds SmoothedRoundTrip() const { return smoothed_; }
    // Datagrams ignored so far: another sender, or a prefix of no waiting request.
    int IgnoredDatagrams() const { return ignored_; }
    // Timeouts since the last measured round trip: each doubles the wait.
    int Backoff() const { return backoff_; }

private:
    using Clock = std::chrono::steady_clock;
    void takeDatagrams();
    void measure(Clock::duration roundTrip);

    TNetEndpoint device_;
    TUdpLimits limits_;
    TNetSocket socket_;
    std::string prefix_;    // of the request waiting for its answer
    std::string lastFrame_; // a frame sent again is not measured (its reply may be the first's)
    bool resent_ = false;
    bool answered_ = false; // the request's reply has come; later ones are doubles
    std::string reply_;     // its text after the prefix, not yet taken
    Clock::time_point sentAt_;
    std::chrono::microseconds smoothed_{0};
    std::chrono::microseconds deviation_{0};
    int backoff_ = 0;
    int ignored_ = 0;
};

} // namespace SerUpdate
