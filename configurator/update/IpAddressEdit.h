#pragma once

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace Quillon {

// An address box of the update and reading dialogs: whatever gives it the focus, its whole text
// is selected so that typing replaces it.
class IpAddressEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        selectAll();
        // A click that gives the focus would place the cursor and drop the selection.
        selectAfterPress_ = event->reason() == Qt::MouseFocusReason;
    }
    void mousePressEvent(QMouseEvent* event) override {
        QLineEdit::mousePressEvent(event);
        if (selectAfterPress_) {
            selectAfterPress_ = false;
            selectAll();
        }
    }

private:
    bool selectAfterPress_ = false;
};

} // namespace Quillon
