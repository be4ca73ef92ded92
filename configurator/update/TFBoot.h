#pragma once

#include "shell/TitledDialog.h"
#include "shell/XmlDocument.h"
#include "update/FirmwareImage.h"
#include "update/PingCheck.h"
#include "update/UBoot.h"
#include "update/UComon.h"

#include <array>
#include <chrono>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace Quillon {

// The update dialog: a serial layout (Form_Type 0) and an Ethernet layout (Form_Type 1), the
// choice of operation and read back, and the button that runs the update job.
class TFBoot : public TitledDialog {
    Q_OBJECT
public:
    // `deviceFolder` is where the COM port devices are looked for; `startLimit` is how long a
    // started updater is waited for.
    explicit TFBoot(QWidget* parent = nullptr, const QString& deviceFolder = kDeviceFolder,
                    std::chrono::milliseconds startLimit = kStartProgramLimit);

    // The layout and job kind, an UpdateForm (another value shows neither); the main window sets
    // it before showing.
    void Set_Form_Type(int formType) { Form_Type = formType; }

    // Replaces where the COM ports are looked for and how they are probed (tests).
    void Set_Port_Source(PortSource source) { portSource_ = std::move(source); }

    // The status line of the last update, empty before the first.
    QString Last_Update_Text() const;

    // Replaces the ICMP echo client and the clock of the ping check (tests).
    void Set_Echo_Factory(PingCheck::EchoFactory factory) { echoFactory_ = std::move(factory); }
    void Set_Ping_Clock(PingClock* clock) { pingClock_ = clock; }

    // The latest reply status of the ping check.
    int Ping_Res() const { return ping_res; }

    // Lays the dialog out for Form_Type and fills it; runs each time the dialog is shown.
    void FormShow();
    // Puts the texts of rows 500 to 535 into the dialog.
    void Set_Lang() override;
    // Refills the COM port list with the ports present and the running simulators' terminals,
    // and selects the first.
    void update_ComPort();
    // The refresh button's event.
    void Btn_COM_ListClick();
    // The update button's event: runs the job for Form_Type.
    void Btn_UpdateClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Lay_Out();
    QWidget* Make_Panel(const QString& name, int height);
    void Lay_Out_IP_Address();
    void Lay_Out_Serial();
    void Lay_Out_Eth_Search();
    void Lay_Out_Firmware();
    void Lay_Out_Options();
    void Lay_Out_Buttons();
    void Lay_Out_Status();

    void Stack_Panels(const QList<QWidget*>& middle, int clientHeight);
    void Set_Tab_Order(const QList<QWidget*>& panels);
    void Show_Update_Choice();
    bool KeyPress(int box, QKeyEvent* event);

    void Run_Job();
    void Show_Port_Entry(int index);
    void Run_Serial_Job();
    bool Ping_Device(const QString& address);
    void Launch(const UpdateLaunch& launch, UpdaterKind kind);
    void Show_Status(const QString& line);
    void Show_Firmware();
    QString Last_Update_Status() const;
    QString Typed_Address() const;
    UpdateChoice Current_Choice() const;

    int Form_Type = Form_Serial;
    int ping_res = Ping_None; // a PingStatus

    QWidget* P_IP_Address = nullptr;
    QWidget* P_Serial = nullptr;
    QWidget* P_Eth_Search = nullptr;
    QWidget* P_Firmware = nullptr;
    QWidget* P_Options = nullptr;
    QWidget* P_Status = nullptr;

    QLabel* L_IP_Address = nullptr;
    std::array<QLineEdit*, 4> E_IP{};
    QLabel* L_COM_Port = nullptr;
    QComboBox* CB_COM_Port = nullptr;
    QPushButton* Btn_COM_List = nullptr;
    QLabel* L_List_Device = nullptr;
    QPushButton* Btn_Search = nullptr;
    QTableWidget* ACG_List_Devices = nullptr;
    QCheckBox* CB_Find_All_VNH = nullptr;
    QLabel* L_Update_Option = nullptr;
    QComboBox* CB_Update_Options = nullptr;
    QCheckBox* CB_Update_Option_Read_Back = nullptr;
    QPushButton* Btn_Update = nullptr;
    QLabel* L_Firmware_State = nullptr;
    QLabel* L_Firmware_Place = nullptr;
    QLabel* L_Last_Update = nullptr;
    FirmwareFacts firmware_; // the firmware file of the current job, as last looked at

    XmlDocument jobDocument_;
    PortSource portSource_;
    std::vector<ComPortInfo> ports_; // the ports listed in CB_COM_Port, in its order
    std::chrono::milliseconds startLimit_;
    PingCheck::EchoFactory echoFactory_ = &Open_Icmp_Echo;
    PingClock* pingClock_ = nullptr;
    bool jobRunning_ = false;
    // The last update's moment and outcome, kept to be told again in another language.
    struct LastUpdate {
        QTime time;
        UpdaterKind kind;
        ProgramStart start;
    };
    // The layout (Form_Type) and the configuration's hardware (Type_Hardware) an update ran
    // for: each has its own last update, and the dialog tells only the current one's.
    using UpdateLink = std::pair<int, int>;
    UpdateLink Current_Link() const;
    std::map<UpdateLink, LastUpdate> lastUpdates_;
};

} // namespace Quillon
