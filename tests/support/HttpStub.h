#pragma once
// A one-thread HTTP server on 127.0.0.1 for tests of the version check: it records each request
// and answers as scripted. It runs in the test's own event loop, which the blocking check spins.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace QuillonTest {

class HttpStub : public QObject {
public:
    enum class Mode {
        Answer, // status line, headers and body as scripted
        Hang,   // reads the request and never answers
        Raw,    // sends the scripted bytes as they are and closes
    };

    struct Request {
        QByteArray requestLine;    // e.g. "GET /path?query HTTP/1.1"
        QList<QByteArray> headers; // raw "Name: value" lines
        // The value of header `name` (case-insensitive), empty when absent.
        QByteArray header(const QByteArray& name) const;
    };

    HttpStub();

    // Answers every request with `status` and `body`.
    void Answer(int status, const QByteArray& body);
    // Reads requests and never answers them.
    void Hang() { mode_ = Mode::Hang; }
    // Answers the requests held so far (Hang) and every later one with `status` and `body`.
    void AnswerHeld(int status, const QByteArray& body);
    // Answers every request with `answer` exactly as given, then closes the connection.
    void Raw(const QByteArray& answer);
    // Answers the next `hops` requests with 302 and a Location of `location` followed by the
    // hop's number ("/hop" gives "/hop1", "/hop2", ...), then every request with 200 and `body`.
    void Redirect(int hops, const QByteArray& location, const QByteArray& body);

    // "http://127.0.0.1:<port>".
    QString Site() const;
    // The requests seen so far, complete up to their blank line.
    const QList<Request>& Requests() const { return requests_; }

    // A site on 127.0.0.1 whose port refuses connections (it was just free).
    static QString Closed_Site();

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket);

    QTcpServer server_;
    Mode mode_ = Mode::Answer;
    int status_ = 200;
    QByteArray body_;
    int redirects_ = 0;
    int hop_ = 0;
    QByteArray location_;
    QList<Request> requests_;
    QList<QPointer<QTcpSocket>> held_;
};

} // namespace QuillonTest
