#pragma once

#include <QApplication>

namespace Quillon {

// The configurator's application object: an exception that escapes an event handler ends that
// handler and reaches the general error report instead of ending the program. Every hint is
// shown as plain text (PlainToolTips).
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace Quillon
