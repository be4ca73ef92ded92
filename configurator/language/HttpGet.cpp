/*
 * Fetches a small body over plain HTTP, one hop at a time, while the caller waits. Http_Get
 * resolves the host of each hop, hands the addresses to a fresh Exchange and either returns its
 * body or follows its redirect, with one deadline spanning all hops. Inside an Exchange the
 * socket's signals drive the work: connecting sends the request, arriving bytes fill first the
 * head and then the body, and a close, an error or the timer can end it. These paths meet in
 * finish, which records the first outcome and leaves the nested event loop.
 */
#include "language/HttpGet.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace Quillon {

namespace {

// Stricter than Qt's number parsing, which would accept a sign or surrounding blanks; empty text
// is refused too.
bool isDigits(const QByteArray& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HTTP/1.1 200 OK" gives 200; -1 when the line is no status line.
int statusOf(const QByteArray& line) {
    if (!line.startsWith("HTTP/"))
        return -1;
    const QList<QByteArray> parts = line.split(' ');
    // For "HTTP/1.1" the five characters of "HTTP/" are dropped and "1.1" splits into "1" and "1".
    const QList<QByteArray> version = parts.first().mid(5).split('.');
    if (parts.size() < 2 || version.size() != 2 || !isDigits(version[0]) || !isDigits(version[1]) ||
        parts[1].size() != 3 || !isDigits(parts[1]))
        return -1;
    return parts[1].toInt();
}

bool isTokenChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request for `url`: the path and query only, and the host as the server knows it.
QByteArray requestFor(const QUrl& url, const HttpFields& headers) {
    QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: " +
                         url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toUtf8() +
                         "\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    return request + "\r\n";
}

// One request and its answer on a socket of its own.
class Exchange {
public:
    enum class Outcome { Failed, Done, Redirect };

    Exchange(const HttpLimits& limits, QDeadlineTimer deadline)
        : limits_(limits), deadline_(deadline) {}

    // Runs the exchange to its end; the socket is closed when it returns.
    Outcome run(const QUrl& url, const HttpFields& headers, const QList<QHostAddress>& addresses);
    const QByteArray& body() const { return body_; }
    const QByteArray& location() const { return location_; }

private:
    void connectNext();
    void failed(QAbstractSocket::SocketError error);
    void finish(Outcome outcome);
    void readAvailable();
    void readHead();
    void checkBody();
    void takeHead(const QByteArray& text);
    void remoteClosed();

    // A reference: the limits must outlive the exchange, as they do in Http_Get.
    const HttpLimits& limits_;
    QDeadlineTimer deadline_;
    QTcpSocket socket_;
    QEventLoop loop_;
    QList<QHostAddress> addresses_; // those not tried yet
    quint16 port_ = 80;
    bool connected_ = false;
    bool finished_ = false;
    Outcome outcome_ = Outcome::Failed;
    QByteArray head_;
    bool inBody_ = false;
    // Empty until a Content-Length arrives; while it is empty, only the close of the connection
    // ends the body.
    std::optional<qint64> length_;
    QByteArray body_;
    QByteArray location_;
};

Exchange::Outcome Exchange::run(const QUrl& url, const HttpFields& headers,
                                const QList<QHostAddress>& addresses) {
    addresses_ = addresses;
    port_ = static_cast<quint16>(url.port(80));
    // Qt keeps no more than this unread, so a flood waits in the kernel, not in memory.
    socket_.setReadBufferSize(limits_.maxHeadBytes + limits_.maxBodyBytes);
    // Capturing url and headers by reference works because run does not return before the exchange
    // is over.
    QObject::connect(&socket_, &QTcpSocket::connected, &loop_, [&] {
        connected_ = true;
        socket_.write(requestFor(url, headers));
    });
    QObject::connect(&socket_, &QTcpSocket::readyRead, &loop_, [this] { readAvailable(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, &loop_, [this] { remoteClosed(); });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, &loop_,
                     [this](QAbstractSocket::SocketError error) { failed(error); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop_, [this] { finish(Outcome::Failed); });
    // Time already used by the lookup and earlier hops is gone from the deadline; a negative rest
    // becomes 0 and fires as soon as the loop runs.
    timer.start(std::chrono::milliseconds(std::max<qint64>(deadline_.remainingTime(), 0)));

    connectNext();
    // A failure during connectNext may already have called quit, which has no effect on a loop not
    // yet running; entering exec then would wait for an end that has already happened.
    if (!finished_)
        loop_.exec(QEventLoop::ExcludeUserInputEvents);
    socket_.abort();
    return outcome_;
}

// The addresses in the order the lookup gave them, as Qt's own lookup would try them.
void Exchange::connectNext() {
    if (finished_)
        return;
    // Tested on each call, so running out of addresses ends the exchange instead of leaving the
    // loop waiting.
    if (addresses_.isEmpty())
        return finish(Outcome::Failed);
    socket_.connectToHost(addresses_.takeFirst(), port_);
}

// A close by the server can be the regular end of a body, so it is judged in remoteClosed. Other
// errors move on to the next address only before a connection was made; once the request may have
// been sent, it is not repeated elsewhere.
void Exchange::failed(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError)
        remoteClosed();
    else if (!connected_ && !addresses_.isEmpty())
        // Not from within the socket's own signal: the socket is still settling its state.
        QMetaObject::invokeMethod(
            &loop_, [this] { connectNext(); }, Qt::QueuedConnection);
    else
        finish(Outcome::Failed);
}

void Exchange::finish(Outcome outcome) {
    if (finished_)
        return;
    // Set before abort, which can emit disconnected at once: remoteClosed then sees the flag and
    // leaves the outcome alone.
    finished_ = true;
    outcome_ = outcome;
    socket_.abort();
    loop_.quit();
}

void Exchange::readAvailable() {
    while (!finished_ && socket_.bytesAvailable() > 0) {
        if (!inBody_) {
            readHead();
            continue;
        }
        // Asks for one byte beyond the limit so that an oversized body shows itself: with 65536
        // allowed, a 65537th byte makes checkBody fail. A body within the limit keeps the
        // requested count at 1 or more.
        body_ += socket_.read(limits_.maxBodyBytes + 1 - body_.size());
        checkBody();
    }
}

void Exchange::checkBody() {
    if (body_.size() > limits_.maxBodyBytes) {
        finish(Outcome::Failed);
    } else if (length_ && body_.size() >= *length_) {
        body_.truncate(*length_); // what follows the announced length is no part of it
        finish(Outcome::Done);
    }
}

void Exchange::readHead() {
    // The blank line may follow the last allowed byte: read that far and no further.
    head_ += socket_.read(limits_.maxHeadBytes + 4 - head_.size());
    // A head may end in CR LF CR LF or in two bare LFs; whichever comes first counts, and
    // separator holds the length to skip.
    qsizetype end = head_.indexOf("\r\n\r\n");
    qsizetype separator = 4;
    const qsizetype bare = head_.indexOf("\n\n");
    if (bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        separator = 2;
    }
    // With a limit of 16384, up to 16388 bytes are read. An end at 16384 still passes, while a
    // shorter separator found at 16386 is too late, hence the test on end as well as on the size.
    if (end > limits_.maxHeadBytes || (end < 0 && head_.size() >= limits_.maxHeadBytes + 4))
        return finish(Outcome::Failed);
    if (end < 0)
        return;
    // The read may have run past the head; those bytes already belong to the body.
    body_ = head_.mid(end + separator);
    takeHead(head_.left(end));
    // No further readyRead need come when the body arrived together with the head or its length is
    // 0, so it is checked here at once.
    if (!finished_)
        checkBody();
}

void Exchange::takeHead(const QByteArray& text) {
    inBody_ = true;
    const std::optional<HttpHead> head = Parse_Http_Head(text);
    if (!head)
        return finish(Outcome::Failed);
    if (isRedirect(head->status)) {
        // A redirect needs no body: the exchange ends on the head alone, and without a target it
        // counts as failed.
        location_ = head->field("Location").value_or(QByteArray());
        return finish(location_.isEmpty() ? Outcome::Failed : Outcome::Redirect);
    }
    // Chunked or compressed transfer is not decoded here, so an encoding other than identity is
    // refused rather than returned as raw bytes.
    const std::optional<QByteArray> encoding = head->field("Transfer-Encoding");
    if (head->status < 200 || head->status > 299 ||
        (encoding && encoding->compare("identity", Qt::CaseInsensitive) != 0))
        return finish(Outcome::Failed);
    if (const std::optional<QByteArray> length = head->field("Content-Length")) {
        // Twelve digits at most keep toLongLong from overflowing; the value is then held against
        // the body limit before any of the body is awaited.
        if (!isDigits(*length) || length->size() > 12 ||
            length->toLongLong() > limits_.maxBodyBytes)
            return finish(Outcome::Failed);
        length_ = length->toLongLong();
    }
}

void Exchange::remoteClosed() {
    if (finished_)
        return;
    // Bytes may still be buffered when the close is reported; they are taken in before the body is
    // judged complete or cut short.
    readAvailable();
    if (finished_)
        return;
    // Without a length the end of the connection ends the body; with one, it must be complete.
    const bool complete = inBody_ && (!length_ || body_.size() >= *length_);
    finish(complete ? Outcome::Done : Outcome::Failed);
}

} // namespace

std::optional<QByteArray> HttpHead::field(const QByteArray& name) const {
    for (const auto& [fieldName, value] : fields) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<HttpHead> Parse_Http_Head(const QByteArray& head) {
    // Splitting yields at least one element even for empty input, so takeFirst below has a line to
    // take.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    HttpHead result;
    result.status = statusOf(lines.takeFirst());
    if (result.status < 0)
        return std::nullopt;
    for (const QByteArray& line : lines) {
        // A blank at the start of the very first header line has nothing to continue; it falls
        // through and is refused, as a blank is no token character.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !result.fields.isEmpty()) {
            result.fields.last().second += ' ' + line.trimmed(); // a folded line continues
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, isTokenChar))
            return std::nullopt;
        result.fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return result;
}

std::optional<QByteArray> Http_Get(const QUrl& url, const HttpFields& headers,
                                   const HttpLimits& limits, const Resolver& resolver) {
    const QDeadlineTimer deadline(limits.deadline);
    QUrl next = url;
    // With maxRedirects at 3, up to four requests are sent; a redirect in the fourth answer gives
    // nothing.
    for (int redirects = 0;; ++redirects) {
        if (next.scheme() != QStringLiteral("http") || next.host().isEmpty() ||
            deadline.hasExpired())
            return std::nullopt;
        const QList<QHostAddress> addresses = Look_Up_Host(next.host(), resolver, deadline);
        if (addresses.isEmpty() || deadline.hasExpired())
            return std::nullopt;
        Exchange exchange(limits, deadline);
        switch (exchange.run(next, headers, addresses)) {
        case Exchange::Outcome::Failed:
            return std::nullopt;
        case Exchange::Outcome::Done:
            return exchange.body();
        case Exchange::Outcome::Redirect:
            if (redirects == limits.maxRedirects)
                return std::nullopt;
            // A relative Location such as "/b" is resolved against the current URL. The scheme and
            // host tests at the top of the loop then apply to the new target, so a redirect to
            // https ends there.
            next = next.resolved(QUrl::fromEncoded(exchange.location()));
            break;
        }
    }
}

} // namespace Quillon
