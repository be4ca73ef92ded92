#pragma once
// A scripted echo client and a clock that moves only when the check pauses, so that the timing
// rules of the ping check run exactly and at once.

#include "update/IcmpEcho.h"
#include "update/PingCheck.h"

#include <optional>
#include <vector>

namespace QuillonTest {

class FakeClock : public Quillon::PingClock {
public:
    std::int64_t Now_Ms() override { return now; }
    void Pause_10_Ms() override { now += 10; }

    std::int64_t now = 0;
};

class ScriptedEcho {
public:
    struct Request {
        std::uint32_t address;
        std::uint16_t sequence;
        QByteArray data;
        std::int64_t at;
    };

    explicit ScriptedEcho(FakeClock& clock) : clock_(clock) {}

    // For request n, the delay of its reply in ms; nothing or past the end: no reply.
    std::vector<std::optional<std::int64_t>> replies;
    // Opening the client fails with this kind.
    std::optional<Quillon::PingError::Kind> openError;
    // Requests after this many fail.
    std::optional<std::size_t> sendErrorAfter;

    std::vector<Request> sent;
    int opened = 0;

    Quillon::PingCheck::EchoFactory Factory() {
        return [this]() -> std::unique_ptr<Quillon::EchoClient> {
            ++opened;
            if (openError)
                throw Quillon::PingError(*openError, QStringLiteral("scripted failure"));
            return std::make_unique<Client>(*this);
        };
    }

private:
    class Client : public Quillon::EchoClient {
    public:
        explicit Client(ScriptedEcho& script) : script_(script) {}
        void Send(std::uint32_t address, std::uint16_t sequence, const QByteArray& data) override {
            if (script_.sendErrorAfter && script_.sent.size() >= *script_.sendErrorAfter)
                throw Quillon::PingError(Quillon::PingError::Kind::Socket,
                                         QStringLiteral("scripted send failure"));
            script_.sent.push_back({address, sequence, data, script_.clock_.now});
        }
        std::optional<int> Take_Reply() override {
            const std::size_t n = script_.sent.size() - 1;
            if (n >= script_.replies.size() || !script_.replies[n] || answered_ == n + 1)
                return std::nullopt;
            if (script_.clock_.now - script_.sent[n].at < *script_.replies[n])
                return std::nullopt;
            answered_ = n + 1;
            return 8 + static_cast<int>(script_.sent[n].data.size());
        }

    private:
        ScriptedEcho& script_;
        std::size_t answered_ = 0;
    };

    FakeClock& clock_;
};

} // namespace QuillonTest
