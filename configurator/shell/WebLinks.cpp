#include "shell/WebLinks.h"

#include <QDesktopServices>

#ifndef QUILLON_VENDOR_SITE
#define QUILLON_VENDOR_SITE "http://www.varnholt.example"
#endif

namespace Quillon {

namespace {
std::function<void(const QUrl&)>& opener() {
    static std::function<void(const QUrl&)> current;
    return current;
}
} // namespace

QString Vendor_Site() {
    return QStringLiteral(QUILLON_VENDOR_SITE);
}

QUrl Home_Page_Url(const QString& site) {
    return QUrl(site + QStringLiteral("/HOME/default.asp?frompg=DU52816"));
}

QUrl Download_Page_Url(const QString& site) {
    return QUrl(site + QStringLiteral("/Home/download/download.asp#HD52816"));
}

void Open_Web_Address(const QUrl& url) {
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void Set_Web_Opener(std::function<void(const QUrl&)> replacement) {
    opener() = std::move(replacement);
}

} // namespace Quillon
