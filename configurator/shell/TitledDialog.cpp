/*
 * Builds the common frame of a titled dialog: the shared look first, then the title panel with its
 * two labels, and on request an OK and Cancel pair. The constructor settles the size that
 * Make_Button_Panel reads back through width() and height(), so the panel can only be made after
 * it. Qt parents own the widgets.
 */
#include "shell/TitledDialog.h"

#include "shell/ProgramState.h"
#include "shell/WindowLook.h"

#include <QLabel>
#include <QStyle>

namespace Quillon {

namespace {
constexpr int kButtonWidth = 112;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 9;
constexpr int kButtonTopInPanel = 6;
} // namespace

TitledDialog::TitledDialog(QWidget* parent, const QString& objectName, int clientWidth,
                           int clientHeight, bool resizable)
    : QDialog(parent) {
    setObjectName(objectName);
    Look::Apply(this, clientWidth, clientHeight, resizable);
    P_Title = new QWidget(this);
    P_Title->setObjectName(QStringLiteral("P_Title"));
    P_Title->setGeometry(0, 0, clientWidth, Look::kTitlePanelHeight);
    L_SW_Code = Look::Make_Code_Label(P_Title);
    L_SW_Desc = Look::Make_Desc_Label(P_Title, 16, 46);
    Look::Set_Text(L_SW_Code, kSwCode);
}

void TitledDialog::Make_OK_Cancel(QWidget* parent, int left, int top) {
    Btn_OK = new GlyphButton(parent, QStringLiteral("Btn_OK"),
                             style()->standardIcon(QStyle::SP_DialogApplyButton), false);
    Btn_Cancel = new GlyphButton(parent, QStringLiteral("Btn_Cancel"),
                                 style()->standardIcon(QStyle::SP_DialogCancelButton), false);
    Btn_OK->setGeometry(left, top, kButtonWidth, kButtonHeight);
    Btn_Cancel->setGeometry(left + kButtonWidth + kButtonGap, top, kButtonWidth, kButtonHeight);
}

void TitledDialog::Make_Button_Panel() {
    P_Button = new QWidget(this);
    P_Button->setObjectName(QStringLiteral("P_Button"));
    P_Button->setGeometry(0, height() - Look::kButtonPanelHeight, width(),
                          Look::kButtonPanelHeight);
    // The pair takes 2 * 112 + 9 = 233 pixels, so a client width of 433 puts OK at 100 and Cancel
    // at 221, with 100 left on the right.
    Make_OK_Cancel(P_Button, (width() - 2 * kButtonWidth - kButtonGap) / 2, kButtonTopInPanel);
}

} // namespace Quillon
