#include "language/HostLookup.h"

#include <QEventLoop>
#include <QUrl>
#include <algorithm>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

namespace Quillon {

namespace {

// glibc's _res belongs to the calling thread: what is set here holds for this thread's lookups.
void useResolver(const Resolver& resolver) {
    if (resolver.nameserver.protocol() != QAbstractSocket::IPv4Protocol)
        return;
    sockaddr_in& server = _res.nsaddr_list[0];
    server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons(resolver.port);
    server.sin_addr.s_addr = htonl(resolver.nameserver.toIPv4Address());
    _res.nscount = 1;
}

// One try per nameserver and query (the name as given, then each search domain), each waiting
// an equal share of the time left; glibc counts that wait in whole seconds.
void fitWaitsTo(QDeadlineTimer deadline) {
    int queries = 1;
    while (queries <= MAXDNSRCH && _res.dnsrch[queries - 1] != nullptr)
        ++queries;
    const qint64 tries = qint64(queries) * std::max(1, _res.nscount);
    _res.retry = 1;
    _res.retrans = static_cast<int>(std::max<qint64>(1, deadline.remainingTime() / 1000 / tries));
}

QList<QHostAddress> lookUp(const QByteArray& host, const Resolver& resolver,
                           QDeadlineTimer deadline) {
    if (res_init() != 0)
        return {};
    useResolver(resolver);
    fitWaitsTo(deadline);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0)
        return {};
    QList<QHostAddress> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull() && !addresses.contains(address))
            addresses.append(address);
    }
    freeaddrinfo(found);
    return addresses;
}

} // namespace

QList<QHostAddress> Look_Up_Host(const QString& host, const Resolver& resolver,
                                 QDeadlineTimer deadline) {
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        return {};
    QList<QHostAddress> addresses;
    QEventLoop loop;
    std::thread lookup([&] {
        addresses = lookUp(name, resolver, deadline);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    lookup.join();
    return addresses;
}

} // namespace Quillon
