#pragma once

#include "shell/TitledDialog.h"

class QLabel;
class QLineEdit;

namespace Quillon {

// The New Configuration dialog: asks for a name, creates the configuration folder and opens it.
class TFNew_Project : public TitledDialog {
    Q_OBJECT
public:
    explicit TFNew_Project(QWidget* parent = nullptr);

    // Applies rows 100 to 104 and 108 to 110 of the language table.
    void Set_Lang() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Btn_OKClick();

    QLabel* Label1 = nullptr;
    QLineEdit* E_New_Proj = nullptr;
};

} // namespace Quillon
