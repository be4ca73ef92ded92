/*
 * Creates the window's labels and repaints them from a status look. A label belongs to its parent
 * widget, which deletes it.
 */
#include "StatusLabel.h"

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

} // namespace SerUpdate
