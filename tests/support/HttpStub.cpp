/*
 * Replies to local HTTP requests from one set of scripted fields: the public calls set mode,
 * status, body and redirect count, and answer() reads them once a request is complete. Bytes pass
 * from onConnection to onReadable, which records the request and then replies or parks the socket
 * in held_. Nothing is accepted or read until the event loop runs.
 */
#include "support/HttpStub.h"

#include <QTcpSocket>

#include <utility>

namespace QuillonTest {

QByteArray HttpStub::Request::header(const QByteArray& name) const {
    for (const QByteArray& line : headers) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

HttpStub::HttpStub() {
    connect(&server_, &QTcpServer::newConnection, this, &HttpStub::onConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

void HttpStub::Answer(int status, const QByteArray& body) {
    mode_ = Mode::Answer;
    status_ = status;
    body_ = body;
    redirects_ = 0;
}

void HttpStub::AnswerHeld(int status, const QByteArray& body) {
    Answer(status, body);
    // Emptying the list first keeps a later call from answering these sockets again; a QPointer is
    // null once its socket is deleted.
    for (const QPointer<QTcpSocket>& socket : std::exchange(held_, {}))
        if (socket)
            answer(socket);
}

void HttpStub::Raw(const QByteArray& answer) {
    Answer(200, answer);
    // Must follow Answer(), which sets the mode to Answer.
    mode_ = Mode::Raw;
}

void HttpStub::Redirect(int hops, const QByteArray& location, const QByteArray& body) {
    Answer(200, body);
    // Answer() has just zeroed this. With 2 hops, two requests get 302 and the third gets 200.
    redirects_ = hops;
    hop_ = 0;
    location_ = location;
}

QString HttpStub::Site() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

QString HttpStub::Closed_Site() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void HttpStub::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    }
}

void HttpStub::onReadable(QTcpSocket* socket) {
    // A request can arrive in pieces, so the bytes so far wait in a property of their own socket.
    QByteArray buffered = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffered);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    QList<QByteArray> lines = buffered.left(end).split('\n');
    Request request;
    request.requestLine = lines.takeFirst().trimmed();
    for (const QByteArray& line : lines)
        request.headers.append(line.trimmed());
    requests_.append(request);
    if (mode_ == Mode::Hang)
        held_.append(socket);
    else
        answer(socket);
}

void HttpStub::answer(QTcpSocket* socket) {
    QByteArray answer;
    if (mode_ == Mode::Raw) {
        answer = body_;
    } else if (redirects_ > 0) {
        --redirects_;
        ++hop_;
        answer = "HTTP/1.1 302 Found\r\nLocation: " + location_ + QByteArray::number(hop_) +
                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        answer = "HTTP/1.1 " + QByteArray::number(status_) + " Scripted\r\n";
        answer += "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(body_.size()) +
                  "\r\nConnection: close\r\n\r\n" + body_;
    }
    socket->write(answer);
    // Closes only after the queued bytes are written.
    socket->disconnectFromHost();
}

} // namespace QuillonTest
