/*
 * Finds out whether a device answers ICMP echoes. Send_Ping accepts only a literal address and
 * turns a PingError into a result, while run alternates between sending a request and polling for
 * its reply. Each finished try goes through PingReply into ping_res, which also decides the
 * outcome.
 */
#include "update/PingCheck.h"

#include "language/LangTable.h"

#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <thread>

namespace Quillon {

std::optional<std::uint32_t> Parse_IPv4_Literal(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        // Leading zeros pass and are read as decimal, so "010" is 10.
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        const int value = part.toInt();
        if (value > 255)
            return std::nullopt;
        address = address << 8 | static_cast<std::uint32_t>(value);
    }
    return address;
}

std::int64_t Event_Pumping_Clock::Now_Ms() {
    // The steady clock does not jump when the system time is set, so the time-outs hold.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Event_Pumping_Clock::Pause_10_Ms() {
    // Handlers of the application may run in here, before the check has finished; callers must be
    // ready for re-entry.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

PingResult PingCheck::Send_Ping(const QString& address) {
    // Reset first, so that a failure before any reply leaves Ping_None and not the status of an
    // earlier check.
    ping_res = Ping_None;
    // Only a literal address is used: no name is ever looked up and nothing else is passed on.
    const std::optional<std::uint32_t> target = Parse_IPv4_Literal(address);
    if (!target)
        return {false, PingFailure::BadAddress, QString()};
    try {
        return run(*target, address);
    } catch (const PingError& error) {
        const PingFailure failure = error.kind() == PingError::Kind::NotPermitted
                                        ? PingFailure::NotPermitted
                                        : PingFailure::Socket;
        return {false, failure, QString::fromStdString(error.what())};
    }
}

PingResult PingCheck::run(std::uint32_t address, const QString& text) {
    const std::unique_ptr<EchoClient> echo = echoFactory_();
    const std::int64_t start = clock_.Now_Ms();
    int goodReplies = 0;
    for (;;) {
        const std::int64_t tryStart = clock_.Now_Ms();
        echo->Send(address, 0, text.toLatin1());
        // Waits for this request's reply in short steps so that the window stays responsive.
        for (;;) {
            if (const std::optional<int> bytes = echo->Take_Reply()) {
                PingReply(*bytes);
                break;
            }
            // Tested after Take_Reply, so a reply that arrived during a long pause still counts.
            if (clock_.Now_Ms() - tryStart >= kEchoTimeoutMs) {
                PingReply(0);
                break;
            }
            clock_.Pause_10_Ms();
        }
        if (ping_res == Ping_Answered)
            ++goodReplies;
        // The limit is looked at only between tries: with 400 ms a try, a silent device gets
        // thirteen, as twelve end at 4800 ms and the thirteenth at 5200 ms.
        if (goodReplies >= kGoodRepliesWanted || clock_.Now_Ms() - start > kPingLimitMs)
            break;
    }
    // The last try decides, not the tally: one good reply followed by time-outs up to the limit is
    // a failure.
    if (ping_res == Ping_Answered)
        return {true, PingFailure::None, QString()};
    return {false, PingFailure::NoAnswer, QString()};
}

QString Icmp_Not_Permitted_Text() {
    return Lang(541) + QStringLiteral("\n\n") + Lang(542) +
           QStringLiteral("\nsudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n") +
           Lang(543) + QStringLiteral(" sudo setcap cap_net_raw+ep ") +
           QCoreApplication::applicationFilePath();
}

} // namespace Quillon
