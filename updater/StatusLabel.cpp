#include "StatusLabel.h"

#include <QFont>
#include <QIcon>

namespace SerUpdate {

QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& where, const QString& name,
                  bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText); // shown as it is, never as HTML
    label->setText(text);
    label->setGeometry(where);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

void applyLook(QLabel* label, const TStatusLook& look) {
    label->setText(QString::fromStdString(look.Text));
    // Zero padding keeps six hex digits: 0x00FF00 gives #00ff00, where an unpadded ff00 would not
    // be that colour.
    label->setStyleSheet(QStringLiteral("color: #%1;").arg(look.Colour, 6, 16, QLatin1Char('0')));
}

void applyWindowLook(QWidget* window) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quillon-configurator-%1.png").arg(size),
                     QSize(size, size));
    window->setWindowIcon(icon);
    window->setFont(QFont(QStringLiteral("Verdana"), 8));
}

} // namespace SerUpdate
