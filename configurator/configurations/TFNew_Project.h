#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Quillon {

// The New Configuration dialog: asks for a name, creates the configuration folder and opens it.
class TFNew_Project : public QDialog {
    Q_OBJECT
public:
    explicit TFNew_Project(QWidget* parent = nullptr);

    // Applies rows 100 to 104 and 108 to 110 of the language table.
    void Set_Lang();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Btn_OKClick();

    QLabel* L_SW_Code = nullptr;
    QLabel* L_SW_Desc = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* E_New_Proj = nullptr;
    QPushButton* Btn_OK = nullptr;
    QPushButton* Btn_Cancel = nullptr;
};

} // namespace Quillon
