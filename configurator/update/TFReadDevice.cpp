#include "update/TFReadDevice.h"

#include "ExitCodes.h"
#include "ParameterLayout.h"
#include "language/LangTable.h"
#include "shell/MessageSeam.h"
#include "shell/ProgramState.h"
#include "shell/WindowLook.h"
#include "update/FirmwareImage.h"
#include "update/IpAddressEdit.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>

namespace Quillon {

namespace {

constexpr int kClientWidth = 449;
constexpr int kLinkHeight = 30;
constexpr int kSerialHeight = 51;
constexpr int kIpAddressHeight = 49;
constexpr int kOptionsHeight = 72;
constexpr int kProgressHeight = 46;
constexpr int kComListWidth = 380;
constexpr int kIpBoxWidth = 41;

} // namespace

TFReadDevice::TFReadDevice(QWidget* parent, const QString& deviceFolder)
    : TitledDialog(parent, QStringLiteral("FReadDevice"), kClientWidth,
                   Look::kTitlePanelHeight + kLinkHeight + kSerialHeight + kOptionsHeight +
                       kProgressHeight + Look::kButtonPanelHeight),
      portSource_{deviceFolder} {
    setModal(true);
    Lay_Out();
    Set_Lang();
    connect(&process_, &UpdaterProcess::progress, PB_Read, &QProgressBar::setValue);
    connect(&process_, &UpdaterProcess::finished, this, &TFReadDevice::Run_Ended);
}

QWidget* TFReadDevice::Make_Panel(const QString& name, int height) {
    auto* panel = new QWidget(this);
    panel->setObjectName(name);
    panel->setGeometry(0, 0, kClientWidth, height);
    return panel;
}

// Created in stacking order, which is also the order of the focus chain.
void TFReadDevice::Lay_Out() {
    Lay_Out_Link();
    Lay_Out_Serial();
    Lay_Out_IP_Address();
    Lay_Out_Options();
    Lay_Out_Progress();
    Lay_Out_Buttons();
}

void TFReadDevice::Lay_Out_Link() {
    P_Link = Make_Panel(QStringLiteral("P_Link"), kLinkHeight);
    L_Link = Look::Make_Label(P_Link, QStringLiteral("L_Link"), 16, 8);
    RB_Link_Serial = new QRadioButton(P_Link);
    RB_Link_Serial->setObjectName(QStringLiteral("RB_Link_Serial"));
    RB_Link_Serial->setGeometry(190, 5, 120, 20);
    RB_Link_Ethernet = new QRadioButton(P_Link);
    RB_Link_Ethernet->setObjectName(QStringLiteral("RB_Link_Ethernet"));
    RB_Link_Ethernet->setGeometry(320, 5, 120, 20);
    connect(RB_Link_Serial, &QRadioButton::toggled, this, &TFReadDevice::Show_Link);
}

void TFReadDevice::Lay_Out_Serial() {
    P_Serial = Make_Panel(QStringLiteral("P_Serial"), kSerialHeight);
    L_COM_Port = Look::Make_Label(P_Serial, QStringLiteral("L_COM_Port"), 16, 4);
    CB_COM_Port = new QComboBox(P_Serial);
    CB_COM_Port->setObjectName(QStringLiteral("CB_COM_Port"));
    CB_COM_Port->setGeometry(16, 21, kComListWidth, 22);
    L_COM_Port->setBuddy(CB_COM_Port);
    Btn_COM_List = new GlyphButton(P_Serial, QStringLiteral("Btn_COM_List"),
                                   style()->standardIcon(QStyle::SP_BrowserReload), false);
    Btn_COM_List->setIconSize(QSize(16, 16));
    Btn_COM_List->setGeometry(16 + kComListWidth + 6, 19, 26, 26);
    Btn_COM_List->setAutoDefault(false);
    connect(Btn_COM_List, &QPushButton::clicked, this, &TFReadDevice::update_ComPort);
}

void TFReadDevice::Lay_Out_IP_Address() {
    P_IP_Address = Make_Panel(QStringLiteral("P_IP_Address"), kIpAddressHeight);
    L_IP_Address = Look::Make_Label(P_IP_Address, QStringLiteral("L_IP_Address"), 16, 4);
    for (int i = 0; i < 4; ++i) {
        auto* box = new IpAddressEdit(QStringLiteral("0"), P_IP_Address);
        box->setObjectName(QStringLiteral("E_IP%1").arg(i + 1));
        box->setGeometry(16 + i * (kIpBoxWidth + 12), 21, kIpBoxWidth, 21);
        box->setAlignment(Qt::AlignCenter);
        box->installEventFilter(this);
        E_IP[static_cast<std::size_t>(i)] = box;
        if (i < 3) {
            QLabel* dot = Look::Make_Label(P_IP_Address, QStringLiteral("L_Dot%1").arg(i + 1),
                                           16 + i * (kIpBoxWidth + 12) + kIpBoxWidth + 3, 26, true);
            Look::Set_Text(dot, QStringLiteral("."));
        }
    }
    L_IP_Address->setBuddy(E_IP[0]);
}

void TFReadDevice::Lay_Out_Options() {
    P_Options = Make_Panel(QStringLiteral("P_Options"), kOptionsHeight);
    L_Read_Option = Look::Make_Label(P_Options, QStringLiteral("L_Read_Option"), 16, 4);
    CB_Read_Options = new QComboBox(P_Options);
    CB_Read_Options->setObjectName(QStringLiteral("CB_Read_Options"));
    CB_Read_Options->setGeometry(16, 21, 260, 22);
    L_Read_Option->setBuddy(CB_Read_Options);
    CB_Boot = new QCheckBox(P_Options);
    CB_Boot->setObjectName(QStringLiteral("CB_Boot"));
    CB_Boot->setGeometry(16, 48, 417, 20);
}

void TFReadDevice::Lay_Out_Progress() {
    P_Progress = Make_Panel(QStringLiteral("P_Progress"), kProgressHeight);
    PB_Read = new QProgressBar(P_Progress);
    PB_Read->setObjectName(QStringLiteral("PB_Read"));
    PB_Read->setGeometry(16, 4, kClientWidth - 32, 16);
    PB_Read->setRange(0, 100);
    PB_Read->setValue(0);
    L_Read_State = Look::Make_Plain_Label(P_Progress, QStringLiteral("L_Read_State"), 16, 24);
}

void TFReadDevice::Lay_Out_Buttons() {
    P_Button = Make_Panel(QStringLiteral("P_Button"), Look::kButtonPanelHeight);
    Btn_Cancel = new GlyphButton(P_Button, QStringLiteral("Btn_Cancel"),
                                 style()->standardIcon(QStyle::SP_DialogCancelButton));
    Btn_Cancel->setIconSize(QSize(16, 16));
    Btn_Cancel->setGeometry(16, 6, 110, 28);
    Btn_Read = new GlyphButton(P_Button, QStringLiteral("Btn_Read"),
                               style()->standardIcon(QStyle::SP_ArrowDown));
    Btn_Read->setIconSize(QSize(16, 16));
    Btn_Read->setGeometry(kClientWidth - 16 - 200, 6, 200, 28);
    Btn_Read->setAutoDefault(false);
    Btn_Cancel->setAutoDefault(false);
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFReadDevice::Btn_CancelClick);
    connect(Btn_Read, &QPushButton::clicked, this, &TFReadDevice::Btn_ReadClick);
}

void TFReadDevice::Set_Lang() {
    setWindowTitle(Lang(690).remove(QLatin1Char('&')));
    Look::Set_Text(L_SW_Desc, Lang(692));
    Look::Set_Text(L_Link, Lang(693));
    RB_Link_Serial->setText(Lang(694));
    RB_Link_Ethernet->setText(Lang(695));
    Look::Set_Text(L_COM_Port, Lang(696));
    Look::Set_Text(L_IP_Address, Lang(506));
    Look::Set_Text(L_Read_Option, Lang(697));
    const int scope = std::max(0, CB_Read_Options->currentIndex());
    CB_Read_Options->clear();
    CB_Read_Options->addItems({Lang(517), Lang(698)});
    CB_Read_Options->setCurrentIndex(scope);
    CB_Boot->setText(Lang(699));
    Btn_Cancel->setText(Lang(519));
    Btn_Read->setText(Lang(700));
    for (std::size_t i = 0; i < E_IP.size(); ++i)
        E_IP[i]->setToolTip(Lang(521 + static_cast<int>(i)));
    Btn_COM_List->setToolTip(Lang(527));
}

void TFReadDevice::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFReadDevice::FormShow() {
    Set_Lang();
    hardware_ = Type_Hardware();
    const bool serialPossible = hardware_ == Hardware_Old;
    RB_Link_Serial->setEnabled(serialPossible);
    // The old hardware starts on its serial port; a link chosen once is kept.
    if (!serialPossible)
        RB_Link_Ethernet->setChecked(true);
    else if (!RB_Link_Serial->isChecked() && !RB_Link_Ethernet->isChecked())
        RB_Link_Serial->setChecked(true);
    std::array<QString, 4> parts;
    const QString last = State().Last_IP_Address;
    if (!last.isEmpty() && Split_IP_Address(last, parts)) {
        for (std::size_t i = 0; i < parts.size(); ++i)
            E_IP[i]->setText(parts[i]);
    }
    update_ComPort();
    PB_Read->setValue(0);
    Look::Set_Text(L_Read_State, QString());
    Show_Link();
    Look::Centre_On_Screen(this);
}

// Stacks the panels of the chosen link; the boot tick is the new hardware's only.
void TFReadDevice::Show_Link() {
    const bool serial = Serial_Link();
    P_Serial->setVisible(serial);
    P_IP_Address->setVisible(!serial);
    CB_Boot->setVisible(!serial && hardware_ != Hardware_Old);
    int top = Look::kTitlePanelHeight;
    for (QWidget* panel : {P_Link, P_Serial, P_IP_Address, P_Options, P_Progress}) {
        panel->move(0, top);
        if (!panel->isHidden())
            top += panel->height();
    }
    P_Button->move(0, top);
    Look::Set_Client_Size(this, kClientWidth, top + Look::kButtonPanelHeight);
    QWidget* first = serial ? static_cast<QWidget*>(CB_COM_Port) : E_IP[0];
    if (isVisible() && first->isEnabled())
        first->setFocus();
}

bool TFReadDevice::Serial_Link() const {
    return RB_Link_Serial->isEnabled() && RB_Link_Serial->isChecked();
}

void TFReadDevice::update_ComPort() {
    ports_ = List_COM_Port_Details(portSource_);
    CB_COM_Port->clear();
    for (const ComPortInfo& port : ports_) {
        CB_COM_Port->addItem(Com_Port_Entry(port));
        if (port.access != PortProbe::Free)
            CB_COM_Port->setItemData(CB_COM_Port->count() - 1, QColor(0x80, 0, 0),
                                     Qt::ForegroundRole);
    }
    CB_COM_Port->setCurrentIndex(ports_.empty() ? -1 : 0);
}

bool TFReadDevice::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (std::size_t i = 0; i < E_IP.size(); ++i) {
            if (watched == E_IP[i])
                return KeyPress(static_cast<int>(i), static_cast<QKeyEvent*>(event));
        }
    }
    return QDialog::eventFilter(watched, event);
}

// A "." moves on from the first three boxes and never reaches any box; other keys pass.
bool TFReadDevice::KeyPress(int box, QKeyEvent* event) {
    if (event->text() != QStringLiteral("."))
        return false;
    if (box < 3)
        E_IP[static_cast<std::size_t>(box + 1)]->setFocus(Qt::TabFocusReason);
    return true;
}

// The unit the dialog names, or nothing after saying why it names none that can be read.
std::optional<ReadTarget> TFReadDevice::Chosen_Target() {
    if (!Serial_Link()) {
        std::array<QString, 4> parts;
        const QString address = E_IP[0]->text() + QLatin1Char('.') + E_IP[1]->text() +
                                QLatin1Char('.') + E_IP[2]->text() + QLatin1Char('.') +
                                E_IP[3]->text();
        if (!Split_IP_Address(address, parts)) {
            Message::Error(this, Lang(537));
            return std::nullopt;
        }
        return ReadTarget{std::nullopt, address};
    }
    const int index = CB_COM_Port->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= ports_.size()) {
        Message::Warning(this, Lang(562));
        return std::nullopt;
    }
    ComPortInfo port = ports_[static_cast<std::size_t>(index)];
    const PortProbe access = Probe_Port(port, portSource_);
    if (access != PortProbe::Absent)
        port.access = access;
    if (port.access == PortProbe::NoPermission) {
        Message::Error(this, Port_Refusal_Text(port));
        return std::nullopt;
    }
    if (port.access == PortProbe::Busy) {
        Message::Warning(this, Port_Refusal_Text(port));
        return std::nullopt;
    }
    return ReadTarget{port, QString()};
}

// The image the firmware check compares with must be there before the unit is asked anything.
bool TFReadDevice::Firmware_Usable() {
    const FirmwareFacts facts = Look_At_Firmware(Firmware_Check_File(reading_.hardware));
    if (facts.state == FirmwareState::Found)
        return true;
    Message::Error(this, Firmware_Refusal_Text(facts));
    return false;
}

void TFReadDevice::Btn_ReadClick() {
    if (stage_ != Stage::Idle)
        return;
    const std::optional<ReadTarget> target = Chosen_Target();
    if (!target)
        return;
    target_ = *target;
    boot_ = CB_Boot->isVisible() && CB_Boot->isChecked();
    checkFirmware_ = CB_Read_Options->currentIndex() == Read_Configuration_And_Firmware;
    reading_ = UnitReading{target_.port ? Hardware_Old : hardware_, target_, {}, std::nullopt};
    if (checkFirmware_ && !Firmware_Usable())
        return;
    if (!target_.port)
        State().Last_IP_Address = target_.address;
    stage_ = Stage::Configuration;
    Start(Show_Config_Run(target_, reading_.hardware, boot_));
}

void TFReadDevice::Start(const ReadRun& run) {
    Set_Running(true);
    PB_Read->setValue(0);
    Look::Set_Text(L_Read_State, Lang(702));
    L_Read_State->setStyleSheet(QString());
    process_.Start(run);
}

// The link, the options and Read wait while a run is under way; Cancel stays.
void TFReadDevice::Set_Running(bool running) {
    for (QWidget* panel : {P_Link, P_Serial, P_IP_Address, P_Options})
        panel->setEnabled(!running);
    Btn_Read->setEnabled(!running);
    if (running)
        Btn_Cancel->setFocus();
}

void TFReadDevice::Btn_CancelClick() {
    if (stage_ != Stage::Idle)
        process_.Cancel();
    else
        QDialog::reject();
}

// Escape and the close box stop a running read instead of leaving it behind.
void TFReadDevice::reject() {
    Btn_CancelClick();
}

void TFReadDevice::Run_Ended(const RunEnd& end) {
    if (stage_ == Stage::Configuration)
        Configuration_Read(end);
    else if (stage_ == Stage::Firmware)
        Firmware_Checked(end);
}

// A run that ended otherwise than it should is told in the words of its exit code; nothing
// else happens.
bool TFReadDevice::Failed(const RunEnd& end) {
    if (end.started && !end.signalled && end.exitCode == kExitOk)
        return false;
    const QString words =
        Read_Outcome_Text(target_.port ? UpdaterKind::Serial : UpdaterKind::Ethernet, end);
    Finish_Run(words);
    L_Read_State->setStyleSheet(QStringLiteral("color: #800000;"));
    if (!end.cancelled)
        Message::Error(this, Lang(690).remove(QLatin1Char('&')) + QStringLiteral(": ") + words);
    return true;
}

void TFReadDevice::Configuration_Read(const RunEnd& end) {
    if (Failed(end))
        return;
    const ReadOutput output = Parse_Read_Output(process_.Output());
    if (output.result.value(QStringLiteral("config")) != QStringLiteral("shown")) {
        Finish_Run(Lang(703));
        Message::Warning(this, Lang(703));
        return;
    }
    reading_.values = output.values;
    if (!checkFirmware_) {
        Finish_Run(Lang(567));
        accept();
        return;
    }
    stage_ = Stage::Firmware;
    // The unit is in its boot loader by now: it is not sent there twice.
    Start(Firmware_Check_Run(target_, reading_.hardware, false));
}

void TFReadDevice::Firmware_Checked(const RunEnd& end) {
    const ReadOutput output = Parse_Read_Output(process_.Output());
    const QString differsAt = output.result.value(QStringLiteral("differs_at"));
    if (end.started && !end.signalled && end.exitCode == kExitVerify && !differsAt.isEmpty()) {
        reading_.firmware = FirmwareCheck{false, differsAt};
    } else if (Failed(end)) {
        return;
    } else {
        reading_.firmware = FirmwareCheck{true, QString()};
    }
    Finish_Run(Firmware_Check_Text(*reading_.firmware, reading_.hardware));
    accept();
}

void TFReadDevice::Finish_Run(const QString& state) {
    stage_ = Stage::Idle;
    Set_Running(false);
    Look::Set_Text(L_Read_State, state);
}

QString TFReadDevice::Last_State_Text() const {
    return L_Read_State->text();
}

} // namespace Quillon
