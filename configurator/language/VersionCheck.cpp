#include "language/VersionCheck.h"

#include "shell/ProgramState.h"
#include "shell/TextHelpers.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace Quillon {

namespace {

const QByteArray kAcceptHeader =
    QByteArrayLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");

QUrl siteUrl(const QString& site, const QString& path) {
    QUrl url(site.trimmed());
    url.setPath(path);
    return url;
}

QNetworkRequest versionRequest(const QString& site, std::chrono::milliseconds timeout) {
    QNetworkRequest request(Version_Query_Url(site));
    request.setRawHeader(QByteArrayLiteral("Accept"), kAcceptHeader);
    // No cookie is sent or kept.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    return request;
}

bool isSuccessStatus(const QNetworkReply& reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply.error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

// Runs the request to its end within `timeout`; the body, or nothing on any failure.
QByteArray fetchAnswer(const QString& site, std::chrono::milliseconds timeout) {
    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    QNetworkReply* reply = manager.get(versionRequest(site, timeout));
    reply->setReadBufferSize(kMaxVersionAnswerBytes + 1);
    bool tooLarge = false;
    QByteArray body;

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > kMaxVersionAnswerBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeout);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!tooLarge && reply->isOpen())
        body += reply->read(kMaxVersionAnswerBytes + 1 - body.size());
    const bool ok = !tooLarge && body.size() <= kMaxVersionAnswerBytes && isSuccessStatus(*reply);
    delete reply;
    return ok ? body : QByteArray();
}

} // namespace

QString Vendor_Site() {
    return QString::fromUtf8(kBuildVendorSite);
}

QUrl Version_Query_Url(const QString& site) {
    QUrl url = siteUrl(site, QStringLiteral("/home/download/GetversionSW.asp"));
    url.setQuery(QStringLiteral("nomesw=") + kSwCode);
    return url;
}

QUrl Download_Page_Url(const QString& site) {
    QUrl url = siteUrl(site, QStringLiteral("/Home/download/download.asp"));
    url.setFragment(QStringLiteral("HD52816"));
    return url;
}

QUrl Home_Page_Url(const QString& site) {
    QUrl url = siteUrl(site, QStringLiteral("/HOME/default.asp"));
    url.setQuery(QStringLiteral("frompg=") + kSwCode);
    return url;
}

int Conv_Version(const QString& Ver_str) {
    const qsizetype space = Ver_str.indexOf(QLatin1Char(' '));
    const QString part = Trim_Blanks(space < 0 ? Ver_str : Ver_str.mid(space + 1));
    if (part.size() < 5)
        return -1;
    // The digit before the point and the three after it; a sign or a blank is no digit.
    const QString digits = part.at(0) + part.mid(2, 3);
    int number = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        number = number * 10 + (c.unicode() - '0');
    }
    return number;
}

bool Is_Newer_Version_Answer(const QString& answer) {
    const QString normalised = Trim_Blanks(answer.toUpper());
    if (normalised.isEmpty() || normalised == QStringLiteral("VER. 0.000"))
        return false;
    const int own = Conv_Version(kSwVersion);
    const int offered = Conv_Version(Trim_Blanks(answer));
    return own != -1 && offered != -1 && offered > own;
}

bool Check_Version(const QString& site, std::chrono::milliseconds timeout) {
    return Is_Newer_Version_Answer(QString::fromUtf8(fetchAnswer(site, timeout)));
}

bool Check_Version() {
    return Check_Version(Vendor_Site());
}

} // namespace Quillon
