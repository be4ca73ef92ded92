/*
 * Passes each event through Run_Guarded; a handler that throws leaves `handled` false, so its
 * event counts as not handled.
 */
#include "app/Application.h"

#include "shell/ErrorReport.h"
#include "shell/PlainToolTips.h"

namespace Quillon {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    installEventFilter(new PlainToolTips(this));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    Run_Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace Quillon
