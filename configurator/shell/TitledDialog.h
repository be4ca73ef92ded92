#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace Quillon {

// The base of the configurator's titled dialogs: the shared look at a fixed client size, the title
// panel P_Title (L_SW_Code showing the software code over the subtitle L_SW_Desc), the one way to
// make the Btn_OK / Btn_Cancel pair, and the Set_Lang hook that a language change calls.
class TitledDialog : public QDialog {
    Q_OBJECT
public:
    // Applies the dialog's rows of the language table; each dialog calls it at the end of its
    // constructor, and the main window calls it on a language change.
    virtual void Set_Lang() = 0;

protected:
    // Gives the dialog its object name, the shared look (`resizable` for the one dialog the user
    // may resize) and the title panel across `clientWidth`.
    TitledDialog(QWidget* parent, const QString& objectName, int clientWidth, int clientHeight,
                 bool resizable = false);

    // The bottom panel P_Button, 40 pixels high across the client width, with Btn_OK and
    // Btn_Cancel centred in it.
    void Make_Button_Panel();
    // Btn_OK and Btn_Cancel without a panel, side by side from `left` at `top` (a dialog that
    // moves them with its layout).
    void Make_OK_Cancel(QWidget* parent, int left, int top);

    QWidget* P_Title = nullptr;
    QLabel* L_SW_Code = nullptr;
    QLabel* L_SW_Desc = nullptr;
    QWidget* P_Button = nullptr;
    QPushButton* Btn_OK = nullptr;
    QPushButton* Btn_Cancel = nullptr;
};

} // namespace Quillon
