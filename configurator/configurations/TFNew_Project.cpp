/*
 * Asks for a name and creates a configuration from it. The OK button and the Enter key lead to the
 * same handler, which hands the typed text to Create_Configuration and turns its result into
 * either closing the dialog or a message. The dialog object can be shown again and again, so the
 * name box is emptied at each opening and not in the constructor.
 */
#include "configurations/TFNew_Project.h"

#include "configurations/ConfigurationFolders.h"
#include "language/LangTable.h"
#include "shell/MessageSeam.h"
#include "shell/WindowLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace Quillon {

namespace {
constexpr int kClientWidth = 331;
constexpr int kClientHeight = 162;
} // namespace

TFNew_Project::TFNew_Project(QWidget* parent)
    : TitledDialog(parent, QStringLiteral("FNew_Project"), kClientWidth, kClientHeight) {
    Label1 = Look::Make_Label(this, QStringLiteral("Label1"), 16, 80);
    E_New_Proj = new QLineEdit(this);
    E_New_Proj->setObjectName(QStringLiteral("E_New_Proj"));
    // The width of 331 - 32 = 299 leaves a margin of 16 on both sides.
    E_New_Proj->setGeometry(16, 96, kClientWidth - 32, 21);
    Make_Button_Panel();
    // Enter in the name box runs OK itself; with a default button it would run twice.
    Btn_OK->setAutoDefault(false);
    // Cancel needs this too: as the remaining auto-default button it would be pressed by Enter,
    // and the dialog would be rejected as well.
    Btn_Cancel->setAutoDefault(false);
    connect(Btn_OK, &QPushButton::clicked, this, &TFNew_Project::Btn_OKClick);
    connect(E_New_Proj, &QLineEdit::returnPressed, this, &TFNew_Project::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it writes into the labels, the name box and the buttons, which must exist
    // by then.
    Set_Lang();
}

// Can be called again after a change of language. Rows 105 to 107 are missing here because they
// are error messages, looked up when they are shown.
void TFNew_Project::Set_Lang() {
    setWindowTitle(Lang(100));
    Look::Set_Text(L_SW_Desc, Lang(101));
    Look::Set_Text(Label1, Lang(102));
    Btn_OK->setText(Lang(103));
    Btn_Cancel->setText(Lang(104));
    E_New_Proj->setToolTip(Lang(108));
    Btn_OK->setToolTip(Lang(109));
    Btn_Cancel->setToolTip(Lang(110));
}

void TFNew_Project::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        Look::Centre_On_Screen(this);
    QDialog::showEvent(event);
    // A restore from the task bar is no new opening: it keeps the typed name.
    if (event->spontaneous())
        return;
    E_New_Proj->clear();
    E_New_Proj->setFocus();
}

void TFNew_Project::Btn_OKClick() {
    // Only Created closes the dialog; after any other result it stays open with the typed name,
    // ready to be corrected.
    switch (Create_Configuration(E_New_Proj->text())) {
    case NewConfigurationResult::Created:
        accept();
        return;
    case NewConfigurationResult::EmptyName:
        Message::Error(this, Lang(107));
        return;
    case NewConfigurationResult::AlreadyExists:
        Message::Error(this, Lang(106));
        return;
    case NewConfigurationResult::CannotCreate:
        // Covers both a name that is not a plain folder name and a folder that the system refused
        // to make.
        Message::Error(this, Lang(105));
        return;
    case NewConfigurationResult::NotPermitted:
        Message::Error(this, Not_Permitted_Text());
        return;
    }
}

} // namespace Quillon
