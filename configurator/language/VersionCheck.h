#pragma once

#include "shell/BuildFacts.h"

#include <QString>
#include <QUrl>
#include <chrono>

namespace Quillon {

// The running software's version, as the about box shows it and the version check compares it.
inline const QString kSwVersion = QString::fromLatin1(kBuildVersion);
// The code of the software's manual.
inline const QString kDocCode = QStringLiteral("MN52816");

// The version check gives up after this long and counts it as no new version.
inline constexpr std::chrono::milliseconds kVersionCheckTimeout{10000};
// Answers longer than this are no version text: they count as no new version.
inline constexpr qint64 kMaxVersionAnswerBytes = 64 * 1024;

// The vendor's web site set at build time (QUILLON_VENDOR_SITE), e.g. "http://www.vendor.example".
QString Vendor_Site();

// The version query: site + "/home/download/GetversionSW.asp?nomesw=DU52816".
QUrl Version_Query_Url(const QString& site);
// The download page: site + "/Home/download/download.asp#HD52816".
QUrl Download_Page_Url(const QString& site);
// The home page: site + "/HOME/default.asp?frompg=DU52816".
QUrl Home_Page_Url(const QString& site);

// The number of a version text ("VER. 2.003" or "2.003" gives 2003), or -1 when it has none.
int Conv_Version(const QString& Ver_str);

// True when the web site's answer names a version newer than kSwVersion.
bool Is_Newer_Version_Answer(const QString& answer);

// Asks `site` for the latest version with one HTTP/1.0 GET (Http_Get: at most 3 http redirects,
// a head of at most 16 KiB) and returns true when it is newer than kSwVersion. Blocks the caller
// (user input stays queued) until the answer, an error or `timeout` for the whole check; every
// failure, an error status or an answer over kMaxVersionAnswerBytes included, gives false.
// Nothing of the check runs on after it returns.
bool Check_Version(const QString& site, std::chrono::milliseconds timeout = kVersionCheckTimeout);

// True while a version check runs. A check started meanwhile (a timer that fires while the
// check spins its event loop) is skipped: it sends nothing and gives false.
bool Version_Check_Running();

// Check_Version against the vendor's web site.
bool Check_Version();

} // namespace Quillon
