/*
 * Runs event handler work under a catch that turns exceptions derived from std::exception into an
 * error box and a false result.
 */
#include "shell/ErrorReport.h"

#include "shell/MessageSeam.h"
#include "shell/QuillonError.h"

#include <QApplication>

namespace Quillon {

void Report_Error(const QString& text) {
    Message::Error(QApplication::activeWindow(), text);
}

bool Run_Guarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const QuillonError& error) {
        // Caught before its base std::exception, because what() holds UTF-8, which fromLocal8Bit
        // could misread.
        Report_Error(error.text());
    } catch (const std::exception& error) {
        Report_Error(QString::fromLocal8Bit(error.what()));
    }
    return false;
}

} // namespace Quillon
