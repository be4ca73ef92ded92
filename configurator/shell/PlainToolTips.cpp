#include "shell/PlainToolTips.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace Quillon {

bool PlainToolTips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString hint = widget->toolTip();
    if (!Qt::mightBeRichText(hint))
        return false; // Qt shows it as plain text already
    // Rich text that shows exactly the hint's characters.
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                       Qt::convertFromPlainText(hint, Qt::WhiteSpaceNormal), widget, QRect(),
                       widget->toolTipDuration());
    return true;
}

} // namespace Quillon
