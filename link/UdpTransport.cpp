#include "UdpTransport.h"

#include "BootFrames.h"

#include <algorithm>

namespace SerUpdate {

namespace {
constexpr std::size_t kMaxDatagram = 2048;
constexpr const char* kSendFailed = "Datagram not sent";
constexpr const char* kReceiveFailed = "Datagram not received";
// Doublings beyond any cap a wait can reach (5 ms << 10 is over 5 s).
constexpr int kMaxBackoff = 10;
} // namespace

std::optional<std::string_view> udpReplyBody(std::string_view datagram,
                                             std::string_view requestPrefix) {
    if (requestPrefix.size() != kReplyPrefixLength || datagram.size() < kReplyPrefixLength ||
        datagram.substr(0, kReplyPrefixLength) != requestPrefix)
        return std::nullopt;
    return datagram.substr(kReplyPrefixLength);
}

TUdpTransport::TUdpTransport(TNetEndpoint device, TUdpLimits limits)
    : device_(device), limits_(limits) {}

TLinkStatus TUdpTransport::Open() {
    if (isUnusableDeviceAddress(device_.Address) || device_.Port == 0)
        return {TLinkFault::AddressUnusable, -1,
                endpointText(device_) + " is not the address of a device"};
    int code = 0;
    if (!socket_.OpenDatagram(code))
        return {TLinkFault::Other, code, "cannot open a UDP socket: " + socketErrorText(code)};
    return {};
}

void TUdpTransport::SendFrame(std::string_view frame) {
    resent_ = frame == lastFrame_;
    // The same frame again without its reply: the wait was too short. Before any round trip is
    // measured the first wait is already long, and a device that never answered is more likely
    // silent than slow: doubling it would only delay the report that nothing answers.
    if (resent_ && !answered_ && smoothed_.count() != 0)
        backoff_ = std::min(backoff_ + 1, kMaxBackoff);
    lastFrame_ = frame;
    prefix_ = frame.substr(0, kReplyPrefixLength);
    answered_ = false;
    reply_.clear();
    sentAt_ = Clock::now();
    int code = 0;
    if (!socket_.SendTo(device_, frame.data(), frame.size(), code))
        throw ECommError(kSendFailed, code);
}

bool TUdpTransport::SendToPort(std::uint16_t port, std::string_view frame) {
    int code = 0;
    return socket_.SendTo({device_.Address, port}, frame.data(), frame.size(), code);
}

// Reads every datagram waiting; keeps the first that answers the waiting request.
void TUdpTransport::takeDatagrams() {
    char datagram[kMaxDatagram];
    for (;;) {
        TNetEndpoint from;
        int code = 0;
        const int got = socket_.ReceiveFrom(datagram, sizeof datagram, from, code);
        if (got == -1)
            return;
        if (got == -2)
            throw ECommError(kReceiveFailed, code);
        const auto body = udpReplyBody(std::string_view(datagram, std::size_t(got)), prefix_);
        if (from != device_ || answered_ || !body) {
            ++ignored_;
            continue;
        }
        answered_ = true;
        reply_ = *body;
        if (!resent_)
            measure(Clock::now() - sentAt_);
    }
}

// Smoothed round trip and mean deviation as TCP keeps them (gains 1/8 and 1/4). Only a reply to
// a frame sent once is measured, so only it ends the doubling after timeouts.
void TUdpTransport::measure(Clock::duration roundTrip) {
    const auto sample = std::chrono::duration_cast<std::chrono::microseconds>(roundTrip);
    backoff_ = 0;
    if (smoothed_.count() == 0) {
        smoothed_ = sample;
        deviation_ = sample / 2;
        return;
    }
    const auto error = sample - smoothed_;
    smoothed_ += error / 8;
    deviation_ += (std::chrono::abs(error) - deviation_) / 4;
}

int TUdpTransport::TakeReply(std::string& reply, int limit) {
    takeDatagrams();
    const int wanted = std::min(int(reply_.size()), limit - int(reply.size()));
    if (wanted <= 0)
        return 0;
    reply.append(reply_, 0, std::size_t(wanted));
    reply_.erase(0, std::size_t(wanted));
    return wanted;
}

bool TUdpTransport::WaitForReply(int timeoutMs) {
    return !reply_.empty() || socket_.WaitReadable(timeoutMs);
}

std::chrono::milliseconds TUdpTransport::ReplyWait(TReplyKind kind,
                                                   std::chrono::milliseconds configured) {
    if (kind == TReplyKind::Erase)
        return configured;
    if (smoothed_.count() == 0)
        return limits_.FirstWait;
    // At least half a round trip of margin: a steady link's deviation is near zero, and a wait
    // that close to the round trip would send good requests again on the slightest jitter.
    const auto margin = std::max(4 * deviation_, smoothed_ / 2);
    const auto wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(smoothed_ + margin),
                                 limits_.MinWait, limits_.MaxWait);
    if (backoff_ == 0)
        return wait;
    const auto cap = std::max(wait, std::min(limits_.BackoffWait, configured));
    return std::min(wait * (1 << backoff_), cap);
}

int TUdpTransport::MaxReplyLength(TReplyKind kind, int configured) {
    return kind == TReplyKind::Data ? kDataReplyLength : configured;
}

} // namespace SerUpdate
