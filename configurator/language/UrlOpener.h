#pragma once

#include <QDesktopServices>
#include <QUrl>
#include <functional>

namespace Quillon {

// Opens a web address; the windows take one so that tests need no browser.
using Url_Opener = std::function<void(const QUrl&)>;

// Opens the address with the system's default handler (the web browser).
inline Url_Opener Default_Url_Opener() {
    return [](const QUrl& url) {
        QDesktopServices::openUrl(url);
    };
}

} // namespace Quillon
