#pragma once

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QString>

namespace Quillon {

// Where host names are looked up: the system's configuration, or one IPv4 nameserver.
struct Resolver {
    QHostAddress nameserver; // null: the system's nameservers
    quint16 port = 53;
};

// The addresses of `host`; an IP literal is its own address. The lookup runs on a thread of its
// own, its nameserver waits shortened to what is left before `deadline` (whole seconds, at least
// one per try), while the caller's event loop runs without user input. That thread has ended when
// this returns. Nothing when the name is unknown or no answer came.
QList<QHostAddress> Look_Up_Host(const QString& host, const Resolver& resolver,
                                 QDeadlineTimer deadline);

} // namespace Quillon
