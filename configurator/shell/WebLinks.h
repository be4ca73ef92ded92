#pragma once

#include <QUrl>
#include <functional>

namespace Quillon {

// Opens a web address with the system's default handler (the web browser).
void Open_Web_Address(const QUrl& url);
// Replaces the opener (tests); an empty function restores the browser.
void Set_Web_Opener(std::function<void(const QUrl&)> opener);

} // namespace Quillon
