#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace Quillon {

// The vendor's web site, a setting of the build (no trailing slash).
QString Vendor_Site();
// The vendor's home page, naming this software as the referrer.
QUrl Home_Page_Url(const QString& site = Vendor_Site());
// The vendor's download page of this software.
QUrl Download_Page_Url(const QString& site = Vendor_Site());

// Opens a web address with the system's default handler (the web browser).
void Open_Web_Address(const QUrl& url);
// Replaces the opener (tests); an empty function restores the browser.
void Set_Web_Opener(std::function<void(const QUrl&)> opener);

} // namespace Quillon
