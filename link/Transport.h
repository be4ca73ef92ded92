#pragma once
// The link between the boot-protocol worker and the device's boot loader. Standard C++ only.
//
// The worker builds every request frame and judges every reply itself (BootFrames.h); a
// transport only carries them. Three transports implement it: the serial port
// (SerialTransport.h), a TCP connection (TcpTransport.h) and UDP datagrams (UdpTransport.h).
//
// The contract, one request at a time, all calls from the worker's thread:
//   Open()        makes the link once, before the first request; says why it failed.
//   SendFrame()   sends one complete request frame in one write (one datagram). Whatever is still
//                 queued from an earlier request never answers this one: a stream transport
//                 discards it, the datagram transport ignores replies that do not carry this
//                 frame's first 10 characters.
//   TakeReply()   appends what has arrived of this request's reply, without waiting. A stream
//                 hands over bytes as they come; the datagram transport hands over the reply
//                 datagram's text after its 10-character prefix, at most once per request.
//   WaitForReply() blocks until more may be taken or the time is up; never spins.
//   ReplyWait()   how long the worker waits for a reply of a kind: the configured limit for the
//                 serial line and TCP, an adaptive wait from the measured round trip for UDP.
//   MaxReplyLength() how much of a reply the worker takes: a network link takes a data reply at
//                 exactly its 258th character, so a stale reply never swallows the real one.
//   RetryPause()  how long the worker pauses before it asks for a block again: the configured
//                 pause lets a serial line fall quiet; the datagram link needs none.
//   SendToPort()  one frame to another port of the device without a reply (UDP: the
//                 application's port, to enter the boot loader); false where there is none.
// A failure of the link while sending or receiving raises ECommError; the worker counts the
// exchange as failed and tries the block again within its limits.

#include "CommTypes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>

namespace SerUpdate {

// Why a link could not be made; decides the exit code.
enum class TLinkFault {
    None,
    NotFound,        // no such port or device (serial)
    Permission,      // this user may not use it (serial)
    Busy,            // another program holds it (serial)
    AddressUnusable, // an address or port this machine cannot use (network)
    NoAnswer,        // refused, or no answer within the connect limit (network)
    Other,
};

// The outcome of Open.
struct TLinkStatus {
    TLinkFault Fault = TLinkFault::None;
    // The system's error code of the failing call, or -1 for the link's own checks.
    int Code = 0;
    // What failed, for a person.
    std::string Message;
    bool Ok() const { return Fault == TLinkFault::None; }
};

// What a reply answers; decides how long it may take.
enum class TReplyKind { Acknowledgement, Data, Erase };

class TTransport {
public:
    virtual ~TTransport() = default;

    // Makes the link.
    virtual TLinkStatus Open() = 0;
    // Sends one request frame (see above); raises ECommError when the link fails.
    virtual void SendFrame(std::string_view frame) = 0;
    // Appends what has arrived of the reply, up to limit characters in reply; the number taken.
    virtual int TakeReply(std::string& reply, int limit) = 0;
    // Waits at most timeoutMs for more of the reply; true when something may be taken.
    virtual bool WaitForReply(int timeoutMs) = 0;
    // The longest wait for a reply of kind, given the limit the worker was configured with.
    virtual std::chrono::milliseconds ReplyWait(TReplyKind, std::chrono::milliseconds configured) {
        return configured;
    }
    // The pause before a failed read or command is sent again, given the configured one.
    virtual std::chrono::milliseconds RetryPause(std::chrono::milliseconds configured) {
        return configured;
    }
    // Most characters taken for one reply of kind, given the serial line's limit: a network link
    // takes a data reply at its 258th character and leaves the rest to be dropped.
    virtual int MaxReplyLength(TReplyKind, int configured) { return configured; }
    // Sends frame to another port of the device, expecting no reply; false where the link has
    // no such port.
    virtual bool SendToPort(std::uint16_t, std::string_view) { return false; }
};

// Makes the link a worker talks through.
using TTransportFactory = std::function<std::unique_ptr<TTransport>()>;

} // namespace SerUpdate
