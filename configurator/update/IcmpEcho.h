#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Quillon {

// A failure of the echo client.
class PingError : public std::runtime_error {
public:
    enum class Kind {
        NotPermitted, // the user may open neither an ICMP ping socket nor a raw socket
        Socket        // any other socket failure
    };
    PingError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Sends ICMP echo requests to one IPv4 address and collects the matching replies.
class EchoClient {
public:
    virtual ~EchoClient() = default;
    // Sends one echo request carrying `data` to `address` (host byte order). Throws PingError.
    virtual void Send(std::uint32_t address, std::uint16_t sequence, const QByteArray& data) = 0;
    // The byte count of an echo reply that has arrived from the address of the last request with
    // its sequence number; nothing when none has arrived yet. Never blocks. Throws PingError.
    virtual std::optional<int> Take_Reply() = 0;
};

// The echo client over Linux sockets: an unprivileged ping socket (SOCK_DGRAM, IPPROTO_ICMP)
// when the system allows it, a raw ICMP socket otherwise. Throws PingError::NotPermitted when
// neither can be opened for lack of rights, PingError::Socket for other failures.
std::unique_ptr<EchoClient> Open_Icmp_Echo();

} // namespace Quillon
