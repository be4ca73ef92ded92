/*
 * Checks the parsing of IPv4 literals, the timing and failure rules of the ping check, and one
 * real ping to the loopback address. The fixture gives each PingCheck a scripted echo client and a
 * clock that moves in 10 ms pauses, so five seconds of silence pass at once and times compare
 * exactly. The script is filled before ping() runs; the echo's records, the clock and pingRes are
 * read after it.
 */
#include "update/PingCheck.h"

#include "support/QtPrinters.h"
#include "update/ScriptedEcho.h"
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace Quillon;
using QuillonTest::FakeClock;
using QuillonTest::ScriptedEcho;

TEST(Ipv4Literal, OnlyFourDecimalPartsUpTo255) {
    EXPECT_EQ(Parse_IPv4_Literal(QStringLiteral("127.0.0.1")),
              std::optional<std::uint32_t>(0x7F000001));
    EXPECT_EQ(Parse_IPv4_Literal(QStringLiteral("255.255.255.255")),
              std::optional<std::uint32_t>(0xFFFFFFFF));
    for (const char* text :
         {"", "localhost", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", " 1.2.3.4", "1.2.3.4 ",
          "+1.2.3.4", "1.2.3.-4", "0x7f.0.0.1", "1234.1.1.1", "1.2.3.4\n", "127.1"})
        EXPECT_FALSE(Parse_IPv4_Literal(QString::fromLatin1(text)).has_value()) << text;
}

class PingCheckTest : public ::testing::Test {
protected:
    PingResult ping(const QString& address = QStringLiteral("127.0.0.1")) {
        PingCheck check(echo.Factory(), clock);
        const PingResult result = check.Send_Ping(address);
        // The check ends with this call, so its result code is copied out for the tests.
        pingRes = check.ping_res;
        return result;
    }

    FakeClock clock;
    ScriptedEcho echo{clock};
    int pingRes = -1;
};

TEST_F(PingCheckTest, TwoGoodRepliesPassAtOnce) {
    echo.replies = {0, 30};
    const PingResult result = ping();
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(pingRes, 1);
    EXPECT_EQ(echo.sent.size(), 2u);
    // The replies take 0 and 30 ms and no pause follows the second, so the clock stands at exactly
    // 30.
    EXPECT_EQ(clock.now, 30);
    for (const auto& request : echo.sent) {
        EXPECT_EQ(request.address, 0x7F000001u);
        EXPECT_EQ(request.sequence, 0);
        EXPECT_EQ(request.data, QByteArray("127.0.0.1"));
    }
}

TEST_F(PingCheckTest, OneReplyThenSilenceFailsAsNotFoundAfterTheOverallLimit) {
    echo.replies = {0}; // then silent
    const PingResult result = ping();
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(result.failure, PingFailure::NoAnswer);
    EXPECT_EQ(pingRes, 2);
    // Each silent request waits its 400 ms; the check stops at the first end of a try past 5000.
    EXPECT_GT(clock.now, kPingLimitMs);
    EXPECT_LE(clock.now, kPingLimitMs + kEchoTimeoutMs);
    // The loop starts at 2 because request 1 follows an answered request at once; from there each
    // gap is one full time-out.
    for (std::size_t i = 2; i < echo.sent.size(); ++i)
        EXPECT_EQ(echo.sent[i].at - echo.sent[i - 1].at, kEchoTimeoutMs);
}

TEST_F(PingCheckTest, GoodRepliesCountAcrossSilentTriesAndTheLatestDecides) {
    echo.replies = {std::nullopt, 300, std::nullopt, 20};
    EXPECT_TRUE(ping().answered);
    EXPECT_EQ(echo.sent.size(), 4u);
    EXPECT_EQ(clock.now, 400 + 300 + 400 + 20);
}

TEST_F(PingCheckTest, AReplyAfterTheReceiveTimeOutCountsAsSilence) {
    // 450 ms is past the 400 ms wait, and the scripted client looks only at the latest request, so
    // the late reply is lost.
    echo.replies = {450, 450, 450};
    const PingResult result = ping();
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(pingRes, 2);
}

TEST_F(PingCheckTest, AnAddressThatIsNotALiteralIsNeverSent) {
    for (const char* text : {"example.com", "192.168.0", "10.0.0.1;x", " 1.2.3.4"}) {
        const PingResult result = ping(QString::fromLatin1(text));
        EXPECT_EQ(result.failure, PingFailure::BadAddress) << text;
        EXPECT_EQ(pingRes, 0);
    }
    EXPECT_EQ(echo.opened, 0);
}

TEST_F(PingCheckTest, SocketFailuresEndTheCheck) {
    echo.openError = PingError::Kind::NotPermitted;
    PingResult result = ping();
    EXPECT_EQ(result.failure, PingFailure::NotPermitted);
    EXPECT_EQ(pingRes, 0);

    echo.openError.reset();
    echo.replies = {std::nullopt};
    // The limit counts the requests in echo.sent, which is still empty here because the first
    // check failed on opening.
    echo.sendErrorAfter = 1; // the second request fails
    result = ping();
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(result.failure, PingFailure::Socket);
    EXPECT_FALSE(result.detail.isEmpty());
}

TEST(IcmpEcho, LoopbackAnswers) {
    std::unique_ptr<EchoClient> probe;
    try {
        // Opening once beforehand tells a machine without the permission, where the test is
        // skipped, from other errors, which fail it.
        probe = Open_Icmp_Echo();
    } catch (const PingError& error) {
        if (error.kind() == PingError::Kind::NotPermitted)
            GTEST_SKIP() << "this machine permits neither ICMP socket to this user: "
                         << error.what();
        throw;
    }
    probe.reset();

    struct RealClock : PingClock {
        std::int64_t Now_Ms() override {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }
        void Pause_10_Ms() override { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
    } clock;
    PingCheck check(&Open_Icmp_Echo, clock);
    const PingResult result = check.Send_Ping(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(result.answered) << result.detail.toStdString();
    EXPECT_EQ(check.ping_res, 1);
}
