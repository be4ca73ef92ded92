#include "app/Application.h"

#include "shell/ErrorReport.h"

namespace Quillon {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    Run_Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace Quillon
