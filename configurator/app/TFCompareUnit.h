#pragma once

#include "app/UnitComparison.h"
#include "shell/TitledDialog.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace Quillon {

// The comparison window: the unit's values beside the open configuration's, one row per
// Set Communication field, the rows that differ marked; the unit's values taken into the
// configuration or saved as a new one; and the way to write this configuration to the unit.
class TFCompareUnit : public TitledDialog {
    Q_OBJECT
public:
    explicit TFCompareUnit(QWidget* parent = nullptr);

    // Shows `reading` beside the open configuration.
    void Show_Reading(const UnitReading& reading);
    // True when the window was left by "Write this configuration to the unit".
    bool Write_Requested() const { return writeRequested_; }

    void Set_Lang() override;
    // Compares again with the open configuration's file.
    void Refresh();

    void Btn_TakeClick();
    void Btn_Save_NewClick();
    void Btn_WriteClick();

private:
    void Lay_Out();
    void Fill_Table(const QList<ComparisonRow>& rows);

    QTableWidget* TB_Compare = nullptr;
    QLabel* L_Firmware = nullptr;
    QLabel* L_Summary = nullptr;
    QLabel* L_New_Name = nullptr;
    QLineEdit* E_New_Name = nullptr;
    QLabel* L_Saved = nullptr;
    QPushButton* Btn_Take = nullptr;
    QPushButton* Btn_Save_New = nullptr;
    QPushButton* Btn_Write = nullptr;
    QPushButton* Btn_Close = nullptr;

    UnitReading reading_;
    QMap<QString, QString> held_;
    QString savedName_;
    bool writeRequested_ = false;
};

} // namespace Quillon
