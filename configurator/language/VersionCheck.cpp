/*
 * Builds the vendor's web addresses and decides whether the site offers a newer version.
 * Check_Version fetches the answer, Is_Newer_Version_Answer filters it, and Conv_Version turns
 * both versions into integers to compare. A failed fetch becomes an empty answer, so callers see a
 * plain false and no error. The checkRunning flag is shared by all callers and allows one check at
 * a time.
 */
#include "language/VersionCheck.h"

#include "language/HttpGet.h"
#include "shell/ProgramState.h"
#include "shell/TextHelpers.h"

#include <QScopeGuard>

namespace Quillon {

namespace {

const QByteArray kAcceptHeader =
    QByteArrayLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");

QUrl siteUrl(const QString& site, const QString& path) {
    // setPath replaces any path already in the site text, so only its scheme, host and port carry
    // over.
    QUrl url(site.trimmed());
    url.setPath(path);
    return url;
}

// One check at a time: the check spins an event loop, in which a timer may start another.
bool checkRunning = false;

// The answer's body, or nothing on any failure.
QByteArray fetchAnswer(const QString& site, std::chrono::milliseconds timeout) {
    HttpLimits limits;
    limits.deadline = timeout;
    limits.maxBodyBytes = kMaxVersionAnswerBytes;
    // No cookie is sent or kept.
    return Http_Get(Version_Query_Url(site), {{"Accept", kAcceptHeader}}, limits)
        .value_or(QByteArray());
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
    // A browser does not send the fragment to the server; it uses it to find the place in the
    // page.
    url.setFragment(QStringLiteral("HD52816"));
    return url;
}

QUrl Home_Page_Url(const QString& site) {
    QUrl url = siteUrl(site, QStringLiteral("/HOME/default.asp"));
    url.setQuery(QStringLiteral("frompg=") + kSwCode);
    return url;
}

int Conv_Version(const QString& Ver_str) {
    // "VER. 2.003" is cut after its first space to "2.003"; its digits "2" and "003" give 2003.
    // "2.03" is too short and gives -1, as does "12.003", whose point falls among the expected
    // digits.
    const qsizetype space = Ver_str.indexOf(QLatin1Char(' '));
    const QString part = Trim_Blanks(space < 0 ? Ver_str : Ver_str.mid(space + 1));
    if (part.size() < 5)
        return -1;
    // The digit before the point and the three after it; a sign or a blank is no digit.
    const QString digits = part.at(0) + part.mid(2, 3);
    // Four digits at most, so the result stays within 0 to 9999 and cannot overflow.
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
    // Without the test of own, an unreadable own version of -1 would make every readable offer
    // look newer.
    return own != -1 && offered != -1 && offered > own;
}

bool Version_Check_Running() {
    return checkRunning;
}

bool Check_Version(const QString& site, std::chrono::milliseconds timeout) {
    if (checkRunning)
        return false;
    // Set only after the test above, so a skipped call never clears the flag of the check still
    // running. The guard resets it on every way out, exceptions included.
    checkRunning = true;
    const auto done = qScopeGuard([] { checkRunning = false; });
    return Is_Newer_Version_Answer(QString::fromUtf8(fetchAnswer(site, timeout)));
}

bool Check_Version() {
    return Check_Version(Vendor_Site());
}

} // namespace Quillon
