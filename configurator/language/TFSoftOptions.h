#pragma once

#include <QUrl>

#include "shell/TitledDialog.h"

#include <QList>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

namespace Quillon {

// The Software Options dialog: the program's language, the internet options with the version
// check, and two table behaviours. OK stores the choices into State() and closes with Accepted.
class TFSoftOptions : public TitledDialog {
    Q_OBJECT
public:
    explicit TFSoftOptions(QWidget* parent = nullptr);

    // Applies rows 300 to 303, 307 to 313 and 319 to 321 of the language table.
    void Set_Lang() override;
    // Prepares the dialog from State(); runs each time the dialog is shown.
    void FormShow();
    // Lists the language files of Path_Language and shows page 1.
    void Create_Lang_List();
    // Shows page `Num_Page` (from 1) of the language slots.
    void Update_Lang_Page(int Num_Page);
    // Enables the connection controls from the ticks of their check boxes.
    void Update_CheckBox();

    // Replaces the version check of "Check Available Update" (tests).
    void Set_Version_Check(std::function<bool()> check) { versionCheck_ = std::move(check); }
    // The page of language slots on display, from 1.
    int Page() const { return Show_Page; }
    // The language chosen in this showing of the dialog.
    const QString& Language_In_Use() const { return languageInUse_; }

signals:
    // A language was chosen and loaded into the table: every window must apply it.
    void languageChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Lay_Out();
    QWidget* Lay_Out_Language_Page();
    QWidget* Lay_Out_Connection_Page();
    QWidget* Lay_Out_Settings_Page();
    void Show_Slot(int slot, const QString& language);
    void Btn_NextClick();
    void LangClick(int slot);
    void CB_En_ConClick();
    void Btn_Check_UpdateClick();
    void LL_Check_UpdateLinkClick(const QString& link);
    void Btn_OKClick();

    QStringList SL_Languages;
    int Show_Page = 1;
    QString languageInUse_;
    std::function<bool()> versionCheck_;

    QTabWidget* PC_Options = nullptr;
    QWidget* TS_Language = nullptr;
    QWidget* TS_Con_Options = nullptr;
    QWidget* TS_Soft_Settings = nullptr;
    QLabel* L_Sel_Lang = nullptr;
    QList<QLabel*> flagImages_; // I_L1 .. I_L6
    QList<QLabel*> nameLabels_; // L_L1 .. L_L6
    QPushButton* Btn_Prev = nullptr;
    QPushButton* Btn_Next = nullptr;
    QLabel* L_Page_Lang = nullptr;
    QCheckBox* CB_En_Con = nullptr;
    QCheckBox* CB_Update = nullptr;
    QPushButton* Btn_Check_Update = nullptr;
    QLabel* LL_Check_Update = nullptr;
    QCheckBox* CB_Soft_Set_Jump_Table = nullptr;
    QCheckBox* CB_DoubleClick_Auto_Size = nullptr;
};

} // namespace Quillon
