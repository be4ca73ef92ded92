#include "language/VersionCheck.h"

#include "language/HttpGet.h"

#include "support/HostileServer.h"
#include "support/HttpStub.h"
#include "support/QtPrinters.h"
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Quillon;
using QuillonTest::HostileServer;
using QuillonTest::HttpStub;
using namespace std::chrono_literals;

namespace {

// Something a peer does `after` the start, on the event loop that a blocking check spins: an
// answer or an end that a check bounded by a shorter deadline has stopped waiting for, and that
// would end or answer a check still running.
class LateEvent {
public:
    LateEvent(std::chrono::milliseconds after, std::function<void()> event)
        : event_(std::move(event)) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            happened_ = true;
            event_();
        });
        timer_.start(after);
    }
    bool Happened() const { return happened_; }

private:
    QTimer timer_;
    std::function<void()> event_;
    bool happened_ = false;
};

// Answers each query waiting at `nameserver` that its name does not exist.
void answerUnknownName(QUdpSocket& nameserver) {
    while (nameserver.hasPendingDatagrams()) {
        const QNetworkDatagram query = nameserver.receiveDatagram();
        QByteArray answer = query.data();
        if (answer.size() < 12)
            continue;
        answer[2] = char(answer[2] | 0x80);                 // a response
        answer[3] = char((answer[3] & 0xF0) | 0x80 | 0x03); // recursion available, no such name
        nameserver.writeDatagram(query.makeReply(answer));
    }
}

} // namespace

TEST(ConvVersion, TakesTheDigitAroundThePointAfterTheFirstSpace) {
    const struct {
        const char* text;
        int number;
    } cases[] = {
        // "  VER. 2.003  ": the first space is the leading one, so the part is "VER. 2.003".
        {"2.001", 2001},   {"VER. 2.010", 2010}, {"  VER. 2.003  ", -1}, {"ver.   3.000", 3000},
        {"3.000", 3000},   {"2.1", -1},          {"VER. 12.001", -1},    {"", -1},
        {"VER.", -1},      {"2.00a", -1},        {"-.001", -1},          {"2x001", 2001},
        {"A B 2.001", -1}, {"9.9999", 9999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Conv_Version(QString::fromLatin1(c.text)), c.number) << c.text;
}

TEST(VersionCheckUrls, AreBuiltFromTheSite) {
    const QString site = QStringLiteral("http://vendor.test:8080");
    EXPECT_EQ(
        Version_Query_Url(site).toString(),
        QStringLiteral("http://vendor.test:8080/home/download/GetversionSW.asp?nomesw=DU52816"));
    EXPECT_EQ(Download_Page_Url(site).toString(),
              QStringLiteral("http://vendor.test:8080/Home/download/download.asp#HD52816"));
    EXPECT_EQ(Home_Page_Url(site).toString(),
              QStringLiteral("http://vendor.test:8080/HOME/default.asp?frompg=DU52816"));
    EXPECT_TRUE(Home_Page_Url(Vendor_Site()).isValid());
    EXPECT_FALSE(Vendor_Site().isEmpty());
}

TEST(VersionCheck, ComparesTheAnswerWithTheRunningVersion) {
    const struct {
        QByteArray body;
        bool newer;
    } cases[] = {
        {"VER. 2.010", true},         {"2.001", false},
        {"  ver. 0.000 \r\n", false}, {"2.1", false},
        {"VER. 12.001", false},       {"3.000", true},
        {"2.002\r\n", true},          {"", false},
        {"VER. 1.999", false},        {"\tVER. 2.002 ", true},
        {"<html>oops</html>", false},
    };
    HttpStub stub;
    for (const auto& c : cases) {
        stub.Answer(200, c.body);
        EXPECT_EQ(Check_Version(stub.Site(), 5s), c.newer) << c.body.toStdString();
    }
    EXPECT_EQ(stub.Requests().size(), std::size(cases));
}

TEST(VersionCheck, SendsTheQueryWithItsAcceptHeaderAndNoCookie) {
    HttpStub stub;
    stub.Answer(200, "VER. 2.001");
    EXPECT_FALSE(Check_Version(stub.Site(), 5s));
    ASSERT_EQ(stub.Requests().size(), 1);
    const HttpStub::Request& request = stub.Requests().first();
    EXPECT_EQ(request.requestLine,
              QByteArray("GET /home/download/GetversionSW.asp?nomesw=DU52816 HTTP/1.0"));
    EXPECT_EQ(request.header("Accept"),
              QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    EXPECT_EQ(request.header("Host"), stub.Site().mid(7).toUtf8());
    EXPECT_EQ(request.header("Cookie"), QByteArray());
}

TEST(VersionCheck, AnErrorStatusIsNoNewVersionWhateverTheBody) {
    HttpStub stub;
    for (int status : {404, 500, 301}) {
        stub.Answer(status, "VER. 9.000");
        EXPECT_FALSE(Check_Version(stub.Site(), 5s)) << status;
    }
}

TEST(VersionCheck, ARefusedConnectionIsNoNewVersion) {
    EXPECT_FALSE(Check_Version(HttpStub::Closed_Site(), 5s));
    EXPECT_FALSE(Check_Version(QStringLiteral("not a site"), 5s));
}

// The server answers a new version 3 s after the request: a check given 300 ms has ended before
// then, while the 10 s default would have taken that answer.
TEST(VersionCheck, AServerThatNeverAnswersEndsAtTheTimeLimit) {
    HttpStub stub;
    stub.Hang();
    const LateEvent answer(3s, [&] { stub.AnswerHeld(200, "VER. 9.000"); });
    EXPECT_FALSE(Check_Version(stub.Site(), 300ms));
    EXPECT_FALSE(answer.Happened()) << "the check waited past its own limit";
    EXPECT_EQ(stub.Requests().size(), 1);
}

TEST(VersionCheck, AnEnormousAnswerIsNoNewVersion) {
    HttpStub stub;
    // Trimmed, this would read as a newer version; only its size makes it no answer.
    stub.Answer(200, "VER. 9.000" + QByteArray(1024 * 1024, ' '));
    EXPECT_FALSE(Check_Version(stub.Site(), 5s));
    // An answer at the limit is still read.
    stub.Answer(200, "VER. 9.000" + QByteArray(kMaxVersionAnswerBytes - 10, ' '));
    EXPECT_TRUE(Check_Version(stub.Site(), 5s));
}

TEST(VersionCheck, AMalformedOrIncompleteAnswerIsNoNewVersion) {
    const struct {
        QByteArray answer;
        bool newer;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\nVER. 9.000", true}, // the end of the connection ends the body
        {"HTTP/1.0 200 OK\nContent-Length: 10\n\nVER. 9.000", true},
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nVER. 9.000 and more", true},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nVER. 9.000", false},  // "VER. " only
        {"HTTP/1.0 200 OK\r\nContent-Length: 20\r\n\r\nVER. 9.000", false}, // cut short
        {"HTTP/1.0 200 OK\r\nContent-Length: ten\r\n\r\nVER. 9.000", false},
        {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nVER. 9.000", false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nVER. 9.000\r\n0\r\n\r\n",
         false},
        {"HTTP/1.0 302 Found\r\n\r\nVER. 9.000", false}, // a redirect without a Location
        {"HTTP/1.0 200 OK\r\nVER. 9.000", false},        // no end of the head
        {"VER. 9.000\r\n\r\nVER. 9.000", false},         // no status line
        {"", false},
    };
    HttpStub stub;
    for (const auto& c : cases) {
        stub.Raw(c.answer);
        EXPECT_EQ(Check_Version(stub.Site(), 5s), c.newer) << c.answer.toStdString();
    }
}

TEST(VersionCheck, FollowsAtMostThreeHttpRedirects) {
    HttpStub stub;
    stub.Redirect(3, "/hop", "VER. 9.000");
    EXPECT_TRUE(Check_Version(stub.Site(), 5s));
    ASSERT_EQ(stub.Requests().size(), 4);
    EXPECT_EQ(stub.Requests().last().requestLine, QByteArray("GET /hop3 HTTP/1.0"));

    stub.Redirect(1, stub.Site().toUtf8() + "/elsewhere", "VER. 9.000");
    EXPECT_TRUE(Check_Version(stub.Site(), 5s));
    EXPECT_EQ(stub.Requests().last().requestLine, QByteArray("GET /elsewhere1 HTTP/1.0"));

    stub.Redirect(4, "/hop", "VER. 9.000");
    EXPECT_FALSE(Check_Version(stub.Site(), 5s));
    EXPECT_EQ(stub.Requests().size(), 6 + 4);

    // Only http: the request to another scheme is never made.
    stub.Redirect(1, "https://127.0.0.1:1/hop", "VER. 9.000");
    EXPECT_FALSE(Check_Version(stub.Site(), 5s));
    EXPECT_EQ(stub.Requests().size(), 10 + 1);
}

TEST(VersionCheck, AHostileServerIsLeftAtTheDeadlineWithNothingRunningOn) {
    const struct {
        const char* name;
        HostileServer::Mode mode;
    } servers[] = {
        {"endless header", HostileServer::Mode::EndlessHeader},
        {"endless body", HostileServer::Mode::EndlessBody},
        {"silent", HostileServer::Mode::Silent},
        {"slow drip", HostileServer::Mode::SlowDrip},
    };
    for (const auto& s : servers) {
        SCOPED_TRACE(s.name);
        std::optional<HostileServer> server(std::in_place, s.mode);
        const QString site = server->Site();
        ASSERT_FALSE(site.isEmpty());
        const int threads = QuillonTest::Thread_Count();
        const int sockets = QuillonTest::Socket_Count();
        // The server goes away 4 s on, far from the 10 s default: the 1 s deadline comes first.
        const LateEvent serverGone(4s, [&] { server.reset(); });
        EXPECT_FALSE(Check_Version(site, 1s));
        EXPECT_FALSE(serverGone.Happened()) << "the check ran on until the server went away";
        EXPECT_EQ(QuillonTest::Thread_Count(), threads);
        EXPECT_EQ(QuillonTest::Socket_Count(), sockets);
    }
}

TEST(HttpHead, ReadsTheStatusAndTheFieldsAndRefusesMalformedHeads) {
    const struct {
        QByteArray head;
        int status;         // -1: malformed
        const char* length; // the Content-Length field, "" when absent
    } cases[] = {
        {"HTTP/1.0 200 OK", 200, ""},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 12 \r\nX: y", 404, "12"},
        {"HTTP/1.1 200\ncontent-length:7", 200, "7"},
        {"HTTP/1.1 302 Found\r\nContent-Length: 1\r\n 2", 302, "1 2"},
        {"", -1, ""},
        {"HTTP/1.1", -1, ""},
        {" HTTP/1.1 200 OK", -1, ""},
        {"ICY 200 OK", -1, ""},
        {"HTTP/x.1 200 OK", -1, ""},
        {"HTTP/1 200 OK", -1, ""},
        {"HTTP/1.1 20 OK", -1, ""},
        {"HTTP/1.1 2000 OK", -1, ""},
        {"HTTP/1.1 2a0 OK", -1, ""},
        {"HTTP/1.1 -20 OK", -1, ""},
        {"HTTP/1.1 200 OK\r\nNo colon", -1, ""},
        {"HTTP/1.1 200 OK\r\n: no name", -1, ""},
        {"HTTP/1.1 200 OK\r\nBad Name: x", -1, ""},
        {"HTTP/1.1 200 OK\r\n\r\nX: after the end", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.toStdString());
        const std::optional<HttpHead> head = Parse_Http_Head(c.head);
        ASSERT_EQ(head.has_value(), c.status != -1);
        if (!head)
            continue;
        EXPECT_EQ(head->status, c.status);
        EXPECT_EQ(head->field("Content-Length").value_or(QByteArray()), QByteArray(c.length));
    }
}

// A check that a timer starts while another spins its event loop is skipped: one request only.
TEST(VersionCheck, OneCheckRunsAtATime) {
    HttpStub stub;
    stub.Hang();
    bool nestedRan = false;
    bool nestedAnswer = true;
    QTimer::singleShot(50, [&] {
        EXPECT_TRUE(Version_Check_Running());
        nestedAnswer = Check_Version(stub.Site(), 5s);
        nestedRan = true;
    });
    EXPECT_FALSE(Check_Version(stub.Site(), 400ms));
    ASSERT_TRUE(nestedRan);
    EXPECT_FALSE(nestedAnswer);
    EXPECT_EQ(stub.Requests().size(), 1); // the second sent nothing

    EXPECT_FALSE(Version_Check_Running());
    stub.Answer(200, "VER. 9.000");
    EXPECT_TRUE(Check_Version(stub.Site(), 5s)); // the next one runs again
}

// A nameserver that never answers: the lookup gives up within the deadline, and the thread it ran
// on has ended when the request returns. The query went to that nameserver, on loopback only.
TEST(HttpGet, ALookupWithoutAnAnswerEndsWithTheRequest) {
    QUdpSocket nameserver;
    ASSERT_TRUE(nameserver.bind(QHostAddress::LocalHost, 0));
    const Resolver silent{QHostAddress(QHostAddress::LocalHost), nameserver.localPort()};
    HttpLimits limits;
    limits.deadline = 1s;
    const int threads = QuillonTest::Thread_Count();
    // The nameserver answers 4 s on, far from the 10 s default: the 1 s deadline comes first.
    const LateEvent answer(4s, [&] { answerUnknownName(nameserver); });
    EXPECT_FALSE(
        Http_Get(QUrl(QStringLiteral("http://version.quillon.test/")), {}, limits, silent));
    EXPECT_FALSE(answer.Happened()) << "the lookup waited past the deadline";
    EXPECT_EQ(QuillonTest::Thread_Count(), threads);
    EXPECT_TRUE(nameserver.hasPendingDatagrams());
}

// A name is looked up on the check's own thread and its address is the one connected to; the
// system's host table answers "localhost" without any nameserver.
TEST(HttpGet, ANameIsLookedUpAndItsAddressConnected) {
    HttpStub stub;
    stub.Answer(200, "VER. 9.000");
    QUrl url(stub.Site());
    url.setHost(QStringLiteral("localhost"));
    const int threads = QuillonTest::Thread_Count();
    EXPECT_EQ(Http_Get(url, {}, HttpLimits()), QByteArray("VER. 9.000"));
    EXPECT_EQ(QuillonTest::Thread_Count(), threads);
    ASSERT_EQ(stub.Requests().size(), 1);
    // The server is asked by the name, though the socket went to an address.
    EXPECT_EQ(stub.Requests().first().header("Host"),
              "localhost:" + QByteArray::number(url.port()));
}
