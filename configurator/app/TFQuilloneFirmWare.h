#pragma once

#include "update/UBoot.h"

#include <QWidget>
#include <functional>

class QDialog;
class QLabel;
class QPushButton;
class QTimer;
class QFrame;

namespace Quillon {

class TFNew_Project;
class TFOpenConf;
class TFParGen;
class TFAbout;
class TFSoftOptions;
class TFBoot;
class TFReadDevice;
class TFCompareUnit;

// The configurator's main window: the steps (Step 4 reads a unit and compares it), the open configuration's name, the about
// and options buttons and the background version check. Creating it runs the start-up sequence.
class TFQuilloneFirmWare : public QWidget {
    Q_OBJECT
public:
    // `programFolder` is the folder of the executable; the update dialog lists the serial ports
    // found in `deviceFolder`.
    explicit TFQuilloneFirmWare(const QString& programFolder,
                                const QString& deviceFolder = QStringLiteral("/dev"),
                                QWidget* parent = nullptr);

    // Applies rows 0 to 8, 12 to 17 and 20 to 26 of the language table.
    void Set_Lang();
    // Shows the open configuration's name, or that none is open.
    void Show_Configuration_Labels();
    // Enables the version check timer exactly when both internet options are on; a timer that
    // runs already keeps its countdown.
    void Arm_Timer_Update();

    // The hardware type of the open configuration: 1 without a parameter file, else its
    // Select_Device (0 when missing or not a number). Throws QuillonError for a malformed file.
    int Hard_Type() const;
    // Shows the serial update button exactly when the hardware type is not 1.
    void Check_Update_Type();
    // Builds and saves the bank files, then shows the update dialog (0 serial, 1 Ethernet).
    void Update_Device(UpdateForm updateType);
    // Reads a unit, shows it beside the open configuration and, when asked there, opens the
    // update dialog to write the configuration to it.
    void Read_Device();
    // The version check step of Timer_Update.
    void Timer_UpdateTimer();
    // Re-applies the texts of every window.
    void Change_Language();

    QTimer* Timer_Update() const { return timerUpdate_; }
    // Replaces the version check (tests).
    void Set_Version_Check(std::function<bool()> check) { versionCheck_ = std::move(check); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Lay_Out();
    void Create_Dialogs(const QString& deviceFolder);
    void Start_Up(const QString& programFolder);
    void Reopen_Last_Configuration();
    void Btn_Click();
    void Create_New_Project();
    void Open_Project();
    void Show_Options();
    void Save_Setting_Reported();

    QLabel* L_SW_Code = nullptr;
    QLabel* L_SW_Desc = nullptr;
    QLabel* L_Begin = nullptr;
    QLabel* L_Name_Conf = nullptr;
    QLabel* L_Name_Conf_L2 = nullptr;
    QLabel* L_Step_1 = nullptr;
    QLabel* L_Step_2 = nullptr;
    QLabel* L_Step_3 = nullptr;
    QLabel* L_Step_4 = nullptr;
    QList<QLabel*> hiddenSteps_; // L_Step_5 .. L_Step_8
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
    QPushButton* Btn_Read_Device = nullptr;

    TFNew_Project* FNew_Project = nullptr;
    TFOpenConf* FOpenConf = nullptr;
    TFAbout* FAbout = nullptr;
    TFSoftOptions* FSoftOptions = nullptr;
    TFParGen* FParGen = nullptr;
    TFBoot* FBoot = nullptr;
    TFReadDevice* FReadDevice = nullptr;
    TFCompareUnit* FCompareUnit = nullptr;

    QTimer* timerUpdate_ = nullptr;
    std::function<bool()> versionCheck_;
    bool settingsSaved_ = false;
};

} // namespace Quillon
