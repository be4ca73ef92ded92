#include "TcpTransport.h"

#include "BootFrames.h"

namespace SerUpdate {

namespace {
constexpr const char* kConnectionLost = "Connection to the device lost";
}

TTcpTransport::TTcpTransport(TNetEndpoint device, TTcpLimits limits)
    : device_(device), limits_(limits) {}

TLinkStatus TTcpTransport::connect() {
    if (isUnusableDeviceAddress(device_.Address) || device_.Port == 0)
        return {TLinkFault::AddressUnusable, -1,
                endpointText(device_) + " is not the address of a device"};
    int code = 0;
    if (socket_.Connect(device_, int(limits_.Connect.count()), code))
        return {};
    return {networkFaultFor(code), code,
            "cannot connect to " + endpointText(device_) + ": " + socketErrorText(code)};
}

TLinkStatus TTcpTransport::Open() {
    return connect();
}

[[noreturn]] void TTcpTransport::lost(int code) {
    socket_.Close();
    throw ECommError(kConnectionLost, code);
}

// A dropped connection is made again before the frame that follows, within the run's limit.
void TTcpTransport::reconnectIfDropped() {
    if (socket_.IsOpen())
        return;
    if (reconnects_ >= limits_.Reconnects)
        throw ECommError(kConnectionLost, -1);
    ++reconnects_;
    const TLinkStatus status = connect();
    if (!status.Ok())
        throw ECommError(kConnectionLost, status.Code);
}

// Drops what is still queued from an earlier reply (a late CR LF); notices a closed connection.
// A peer that streams without end is not drained for ever: what it sends after this is judged,
// and given up on, as the next reply.
void TTcpTransport::discardQueued() {
    char junk[512];
    for (int round = 0; round < 8; ++round) {
        int code = 0;
        const int got = socket_.Receive(junk, sizeof junk, code);
        if (got == 0)
            return;
        if (got < 0) {
            socket_.Close();
            return;
        }
    }
}

void TTcpTransport::SendFrame(std::string_view frame) {
    if (socket_.IsOpen())
        discardQueued();
    reconnectIfDropped();
    int code = 0;
    if (!socket_.SendAll(frame.data(), frame.size(), code))
        lost(code);
}

int TTcpTransport::TakeReply(std::string& reply, int limit) {
    const int wanted = limit - int(reply.size());
    if (wanted <= 0)
        return 0;
    if (!socket_.IsOpen())
        throw ECommError(kConnectionLost, -1);
    const std::size_t before = reply.size();
    reply.resize(before + std::size_t(wanted));
    int code = 0;
    const int got = socket_.Receive(reply.data() + before, std::size_t(wanted), code);
    reply.resize(before + std::size_t(got > 0 ? got : 0));
    if (got < 0)
        lost(got == -1 ? -1 : code);
    return got;
}

bool TTcpTransport::WaitForReply(int timeoutMs) {
    if (!socket_.IsOpen())
        throw ECommError(kConnectionLost, -1);
    return socket_.WaitReadable(timeoutMs);
}

int TTcpTransport::MaxReplyLength(TReplyKind kind, int configured) {
    return kind == TReplyKind::Data ? kDataReplyLength : configured;
}

} // namespace SerUpdate
