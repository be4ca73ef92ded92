/*
 * Sends ICMP echo requests and picks out the replies that answer them. Open_Icmp_Echo tries a
 * datagram ICMP socket first and a raw one second, and hands the descriptor to a client that
 * closes it when destroyed. Send notes the address and sequence number, and Take_Reply holds
 * waiting datagrams against them, so a reply is matched only to the latest request. The kind of
 * socket matters only on receiving, where a raw socket puts the IP header before the ICMP message.
 */
#include "update/IcmpEcho.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Quillon {

namespace {

// The echo client's buffer for one reply (its packet size setting) plus the headers.
constexpr std::size_t kPacketSize = 1024;
// An IPv4 header is at most 60 bytes long (15 words of 4), and the ICMP header takes 8, which
// makes 1092 bytes.
constexpr std::size_t kReceiveBuffer = kPacketSize + 60 + sizeof(icmphdr);

QString systemError(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

// The Internet checksum: the complement of the ones' complement sum of big-endian 16-bit words.
// The checksum field must still be zero in `bytes`. For 08 00 00 00 00 01 00 00 the sum is 0x0801
// and the result 0xF7FE.
std::uint16_t checksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (bytes.size() % 2 != 0)
        sum += static_cast<std::uint32_t>(bytes.back() << 8);
    // Folding can carry once more, hence the loop: 0x1FFFF becomes 0x10000 and then 0x0001.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

class IcmpEchoClient : public EchoClient {
public:
    // Takes ownership of `fd`. The identifier is the low 16 bits of the process id, so process
    // 70000 uses 4464.
    IcmpEchoClient(int fd, bool raw) : fd_(fd), raw_(raw) {
        identifier_ = static_cast<std::uint16_t>(::getpid());
    }
    ~IcmpEchoClient() override { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    IcmpEchoClient(const IcmpEchoClient&) = delete;
    IcmpEchoClient& operator=(const IcmpEchoClient&) = delete;

    void Send(std::uint32_t address, std::uint16_t sequence, const QByteArray& data) override {
        address_ = address;
        sequence_ = sequence;
        // The vector starts zeroed, which leaves the code byte at 0 and the checksum field at 0
        // for the sum below.
        std::vector<std::uint8_t> packet(sizeof(icmphdr) + static_cast<std::size_t>(data.size()));
        packet[0] = ICMP_ECHO;
        packet[4] = static_cast<std::uint8_t>(identifier_ >> 8);
        packet[5] = static_cast<std::uint8_t>(identifier_);
        packet[6] = static_cast<std::uint8_t>(sequence >> 8);
        packet[7] = static_cast<std::uint8_t>(sequence);
        std::memcpy(packet.data() + sizeof(icmphdr), data.constData(),
                    static_cast<std::size_t>(data.size()));
        // Summed only when the header and the data are in place, since it covers both.
        const std::uint16_t sum = checksum(packet);
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum);

        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(address);
        if (::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target),
                     sizeof(target)) < 0)
            throw PingError(PingError::Kind::Socket, systemError("Cannot send the echo", errno));
    }

    std::optional<int> Take_Reply() override {
        std::vector<std::uint8_t> buffer(kReceiveBuffer);
        // Datagrams that do not match are dropped and the next one is read, until one matches or
        // the queue is empty.
        for (;;) {
            sockaddr_in from{};
            socklen_t fromSize = sizeof(from);
            const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return std::nullopt;
                throw PingError(PingError::Kind::Socket,
                                systemError("Cannot receive the echo reply", errno));
            }
            if (const std::optional<int> bytes =
                    matchingReply(buffer, static_cast<std::size_t>(n), ntohl(from.sin_addr.s_addr)))
                return bytes;
        }
    }

private:
    // The ICMP length of a datagram that answers the last request; nothing for other traffic
    // (other hosts, our own requests on loopback, error reports).
    std::optional<int> matchingReply(const std::vector<std::uint8_t>& buffer, std::size_t size,
                                     std::uint32_t from) const {
        std::size_t offset = 0;
        if (raw_) {
            if (size < sizeof(iphdr))
                return std::nullopt;
            // The low four bits of the first byte give the IP header's length in 4-byte words:
            // 0x45 means 5 words, so the ICMP message starts at byte 20.
            offset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
        }
        // The length is tested before the eight ICMP header bytes are read below.
        if (from != address_ || size < offset + sizeof(icmphdr))
            return std::nullopt;
        const std::uint8_t* icmp = buffer.data() + offset;
        const auto identifier = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
        const auto sequence = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
        // A ping socket's identifier is chosen and checked by the kernel.
        if (icmp[0] != ICMP_ECHOREPLY || sequence != sequence_ ||
            (raw_ && identifier != identifier_))
            return std::nullopt;
        return static_cast<int>(size - offset);
    }

    int fd_;
    bool raw_;
    std::uint16_t identifier_ = 0;
    std::uint32_t address_ = 0;
    std::uint16_t sequence_ = 0;
};

bool isPermissionError(int error) {
    return error == EACCES || error == EPERM;
}

} // namespace

std::unique_ptr<EchoClient> Open_Icmp_Echo() {
    const int dgram = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (dgram >= 0)
        return std::make_unique<IcmpEchoClient>(dgram, false);
    // Saved at once, because the next socket call may overwrite errno.
    const int dgramError = errno;
    const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (raw >= 0)
        return std::make_unique<IcmpEchoClient>(raw, true);
    const int rawError = errno;
    // Both attempts must fail for lack of rights; if either has another cause, granting rights may
    // not help, and the general kind is thrown.
    if (isPermissionError(dgramError) && isPermissionError(rawError))
        throw PingError(PingError::Kind::NotPermitted,
                        systemError("Cannot open an ICMP socket", rawError));
    throw PingError(PingError::Kind::Socket, systemError("Cannot open an ICMP socket", rawError));
}

} // namespace Quillon
