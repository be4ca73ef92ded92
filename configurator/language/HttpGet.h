#pragma once

#include "language/HostLookup.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>

namespace Quillon {

// Limits of one HTTP GET with its redirects.
struct HttpLimits {
    std::chrono::milliseconds deadline{10000}; // for everything, redirects included
    int maxRedirects = 3;
    qsizetype maxHeadBytes = 16 * 1024; // status line and header lines
    qsizetype maxBodyBytes = 64 * 1024;
};

using HttpFields = QList<std::pair<QByteArray, QByteArray>>;

// The head of an HTTP answer.
struct HttpHead {
    int status = 0;
    HttpFields fields; // names as sent, values trimmed
    // The value of the first field named `name` (without regard to case); nothing when absent.
    std::optional<QByteArray> field(const QByteArray& name) const;
};

// Reads the head of an answer: the status line ("HTTP/1.x NNN reason") and the header lines,
// each ending in CR LF or LF, without the blank line that ends the head. Nothing when the
// status line or a header line is malformed.
std::optional<HttpHead> Parse_Http_Head(const QByteArray& head);

// Sends one HTTP/1.0 GET for `url` with `headers` added and returns the body of a 2xx answer.
// Follows at most limits.maxRedirects redirects, to http addresses only. Nothing on every
// failure: no connection, an error status, a malformed or oversized head or body, a redirect
// too many, or the deadline. Host names are looked up through `resolver` (Look_Up_Host) within
// the deadline. Blocks the calling thread and runs its event loop without user input until then;
// its socket is closed and its lookup thread ended when it returns: nothing of it runs on.
std::optional<QByteArray> Http_Get(const QUrl& url, const HttpFields& headers,
                                   const HttpLimits& limits, const Resolver& resolver = {});

} // namespace Quillon
