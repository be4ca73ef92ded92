#pragma once

#include "shell/TitledDialog.h"
#include "update/UComon.h"
#include "update/UnitRead.h"
#include "update/UpdaterProcess.h"

#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;

namespace Quillon {

// The Read Device dialog: the link to the unit (a serial port for the old hardware, or an
// address), what to read, and the run of the updater that reads it, with its progress and a
// Cancel that stops it. A reading that succeeded closes the dialog with Accepted; Reading() then
// holds what the unit said.
class TFReadDevice : public TitledDialog {
    Q_OBJECT
public:
    // `deviceFolder` is where the COM port devices are looked for.
    explicit TFReadDevice(QWidget* parent = nullptr, const QString& deviceFolder = kDeviceFolder);

    // Replaces where the COM ports are looked for and how they are probed (tests).
    void Set_Port_Source(PortSource source) { portSource_ = std::move(source); }

    // What the last accepted reading gave.
    const UnitReading& Reading() const { return reading_; }
    // The words of the last run's end, empty before the first.
    QString Last_State_Text() const;

    // Lays the dialog out for the open configuration's hardware and fills it; runs each time the
    // dialog is shown.
    void FormShow();
    // Puts the texts of the language table into the dialog.
    void Set_Lang() override;
    // Refills the COM port list with the ports present and the running simulators' terminals.
    void update_ComPort();
    // The read button's event: starts reading the unit.
    void Btn_ReadClick();
    // The cancel button's event: stops a running read, or closes the dialog.
    void Btn_CancelClick();

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Make_Panel(const QString& name, int height);
    void Lay_Out();
    void Lay_Out_Link();
    void Lay_Out_Serial();
    void Lay_Out_IP_Address();
    void Lay_Out_Options();
    void Lay_Out_Progress();
    void Lay_Out_Buttons();
    void Show_Link();
    bool KeyPress(int box, QKeyEvent* event);

    std::optional<ReadTarget> Chosen_Target();
    bool Firmware_Usable();
    void Start(const ReadRun& run);
    void Run_Ended(const RunEnd& end);
    void Configuration_Read(const RunEnd& end);
    void Firmware_Checked(const RunEnd& end);
    bool Failed(const RunEnd& end);
    void Finish_Run(const QString& state);
    void Set_Running(bool running);
    bool Serial_Link() const;

    QWidget* P_Link = nullptr;
    QWidget* P_Serial = nullptr;
    QWidget* P_IP_Address = nullptr;
    QWidget* P_Options = nullptr;
    QWidget* P_Progress = nullptr;

    QLabel* L_Link = nullptr;
    QRadioButton* RB_Link_Serial = nullptr;
    QRadioButton* RB_Link_Ethernet = nullptr;
    QLabel* L_COM_Port = nullptr;
    QComboBox* CB_COM_Port = nullptr;
    QPushButton* Btn_COM_List = nullptr;
    QLabel* L_IP_Address = nullptr;
    std::array<QLineEdit*, 4> E_IP{};
    QLabel* L_Read_Option = nullptr;
    QComboBox* CB_Read_Options = nullptr;
    QCheckBox* CB_Boot = nullptr;
    QProgressBar* PB_Read = nullptr;
    QLabel* L_Read_State = nullptr;
    QPushButton* Btn_Read = nullptr;

    PortSource portSource_;
    std::vector<ComPortInfo> ports_; // the ports listed in CB_COM_Port, in its order
    int hardware_ = 0;               // the open configuration's, as the update reads it
    UpdaterProcess process_;
    // The run under way: the configuration first, then the firmware check when asked.
    enum class Stage { Idle, Configuration, Firmware } stage_ = Stage::Idle;
    ReadTarget target_;
    bool boot_ = false;
    bool checkFirmware_ = false;
    UnitReading reading_;
};

} // namespace Quillon
