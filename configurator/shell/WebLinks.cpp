/*
 * Sends a web address to a replaceable function kept for the whole process, or to QDesktopServices
 * while that function is empty, as at the start.
 */
#include "shell/WebLinks.h"

#include <QDesktopServices>

namespace Quillon {

namespace {
std::function<void(const QUrl&)>& opener() {
    static std::function<void(const QUrl&)> current;
    return current;
}
} // namespace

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
