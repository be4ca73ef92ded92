#pragma once

#include <QObject>

namespace Quillon {

// An application-wide event filter that shows every hint as plain text. Qt guesses whether a
// tooltip is rich text; a hint taken from a language file that looks like HTML ("<b>", an
// "<img>" naming a file) is shown with its characters as they are instead.
class PlainToolTips : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace Quillon
