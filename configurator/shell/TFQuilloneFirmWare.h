#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class QFrame;

namespace Quillon {

// The configurator's main window: the three steps, the open configuration's name, the about
// and options buttons and the background version check. Creating it runs the start-up sequence.
class TFQuilloneFirmWare : public QWidget {
    Q_OBJECT
public:
    // `programFolder` is the folder of the executable.
    explicit TFQuilloneFirmWare(const QString& programFolder, QWidget* parent = nullptr);

    // Applies rows 0 to 8, 12 to 17 and 20 to 26 of the language table.
    void Set_Lang();
    // Shows the open configuration's name, or that none is open.
    void Show_Configuration_Labels();
    // Enables the version check timer exactly when both internet options are on.
    void Arm_Timer_Update();

    QTimer* Timer_Update() const { return timerUpdate_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Lay_Out();
    void Start_Up(const QString& programFolder);
    void Reopen_Last_Configuration();
    void Btn_Click();
    void Save_Setting_Reported();

    QLabel* L_SW_Code = nullptr;
    QLabel* L_SW_Desc = nullptr;
    QLabel* L_Begin = nullptr;
    QLabel* L_Name_Conf = nullptr;
    QLabel* L_Name_Conf_L2 = nullptr;
    QLabel* L_Step_1 = nullptr;
    QLabel* L_Step_2 = nullptr;
    QLabel* L_Step_3 = nullptr;
    QList<QLabel*> hiddenSteps_; // L_Step_4 .. L_Step_8
    QLabel* L_Varnholt = nullptr;
    QLabel* LL_Update = nullptr;
    QFrame* Shape1 = nullptr;
    QFrame* Shape2 = nullptr;

    QPushButton* Btn_Info = nullptr;
    QPushButton* Btn_Opz = nullptr;
    QPushButton* Btn_Close = nullptr;
    QPushButton* Btn_New = nullptr;
    QPushButton* Btn_Open = nullptr;
    QPushButton* Btn_Prm_Gen = nullptr;
    QPushButton* Btn_CreateBin = nullptr;
    QPushButton* Btn_CreateBinSer = nullptr;

    QTimer* timerUpdate_ = nullptr;
    bool settingsSaved_ = false;
};

} // namespace Quillon
