#include "shell/MessageSeam.h"

#include <QMessageBox>

namespace Quillon::Message {

namespace {

Handler& handler() {
    static Handler current;
    return current;
}

bool show(QWidget* parent, Kind kind, const QString& text) {
    if (handler())
        return handler()(kind, text);
    const QString title = QStringLiteral("DU52816");
    switch (kind) {
    case Kind::Error:
        QMessageBox::critical(parent, title, text);
        return false;
    case Kind::Warning:
        QMessageBox::warning(parent, title, text);
        return false;
    case Kind::Information:
        QMessageBox::information(parent, title, text);
        return false;
    case Kind::Question:
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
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
