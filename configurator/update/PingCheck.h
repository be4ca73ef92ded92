#pragma once

#include "update/IcmpEcho.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Quillon {

// The status of the latest echo reply (ping_res).
enum PingStatus : int { Ping_None = 0, Ping_Answered = 1, Ping_Timed_Out = 2 };

// The address of a literal dotted IPv4 text: four decimal parts of one to three digits, each
// from 0 to 255, nothing else (no blanks, signs or host names). Nothing for any other text.
std::optional<std::uint32_t> Parse_IPv4_Literal(const QString& text);

// The time source of the ping check and its pause between looks at the echo client.
class PingClock {
public:
    virtual ~PingClock() = default;
    // Milliseconds from any fixed point.
    virtual std::int64_t Now_Ms() = 0;
    // Pauses about 10 ms; the window's clock lets it process its events meanwhile.
    virtual void Pause_10_Ms() = 0;
};

// The clock of the dialog: real time, and the application processes its events during each
// pause so that the window stays responsive while the device is checked.
class Event_Pumping_Clock : public PingClock {
public:
    std::int64_t Now_Ms() override;
    void Pause_10_Ms() override;
};

// The receive time-out of one echo request, the overall limit and the replies it takes.
inline constexpr std::int64_t kEchoTimeoutMs = 400;
inline constexpr std::int64_t kPingLimitMs = 5000;
inline constexpr int kGoodRepliesWanted = 2;

// Why a ping check failed.
enum class PingFailure {
    None,
    NoAnswer,     // the device stayed silent (ping_res 2)
    BadAddress,   // not a literal dotted IPv4 address (ping_res 0)
    NotPermitted, // the system lets this user open no ICMP socket
    Socket        // another socket failure
};

// The outcome of Send_Ping.
struct PingResult {
    bool answered = false;
    PingFailure failure = PingFailure::None;
    QString detail; // the socket's complaint, when there was one
};

// The reachability check of an Ethernet update.
class PingCheck {
public:
    using EchoFactory = std::function<std::unique_ptr<EchoClient>()>;

    PingCheck(EchoFactory echoFactory, PingClock& clock)
        : echoFactory_(std::move(echoFactory)), clock_(clock) {}

    // Sends echo requests carrying the address text until two replies came or 5000 ms passed;
    // true when the latest request was answered. ping_res holds the latest reply's status.
    PingResult Send_Ping(const QString& address);

    // The reply event: answered when the reply carried data, else timed out.
    void PingReply(int bytesReceived) {
        ping_res = bytesReceived > 0 ? Ping_Answered : Ping_Timed_Out;
    }

    // Ping_None before any reply, then the latest reply's status (a PingStatus).
    int ping_res = Ping_None;

private:
    PingResult run(std::uint32_t address, const QString& text);

    EchoFactory echoFactory_;
    PingClock& clock_;
};

// The text that tells the user ICMP is not permitted and how to allow it.
QString Icmp_Not_Permitted_Text();

} // namespace Quillon
