/*
 * Sends every message through show(), which either hands it to the installed handler or runs a
 * modal QMessageBox. The handler is state shared by the whole process and stays in force until
 * Set_Handler replaces it. Only Question passes the answer on; Error and Warning drop it.
 */
#include "shell/MessageSeam.h"

#include <QMessageBox>

namespace Quillon::Message {

namespace {

Handler& handler() {
    // Empty until Set_Handler is called, so real boxes are the default.
    static Handler current;
    return current;
}

QMessageBox::Icon iconOf(Kind kind) {
    switch (kind) {
    case Kind::Error:
        return QMessageBox::Critical;
    case Kind::Warning:
        return QMessageBox::Warning;
    case Kind::Question:
        return QMessageBox::Question;
    case Kind::Information:
        break;
    }
    return QMessageBox::Information;
}

bool show(QWidget* parent, Kind kind, const QString& text) {
    if (handler())
        return handler()(kind, text);
    const bool question = kind == Kind::Question;
    QMessageBox box(iconOf(kind), QStringLiteral("DU52816"), text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    // Texts come from language files, folder and file names: shown as they are, never as HTML.
    box.setTextFormat(Qt::PlainText);
    // Enter alone answers No, so a question is confirmed only by a deliberate Yes.
    box.setDefaultButton(question ? QMessageBox::No : QMessageBox::Ok);
    // An OK box yields false here, as does a question closed with Escape.
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void Error(QWidget* parent, const QString& text) {
    show(parent, Kind::Error, text);
}
void Warning(QWidget* parent, const QString& text) {
    show(parent, Kind::Warning, text);
}
bool Question(QWidget* parent, const QString& text) {
    return show(parent, Kind::Question, text);
}
void Set_Handler(Handler h) {
    handler() = std::move(h);
}

} // namespace Quillon::Message
