/*
 * Builds a modal dialog out of full-width panels and runs a serial or Ethernet update from it. The
 * panels are created once in the constructor; FormShow then shows, stacks and fills the ones
 * Form_Type needs. A click on the update button looks at the firmware file again, then probes the
 * chosen port or pings the typed address, and launches an external updater when nothing refuses
 * the job. Outcomes are kept per layout and hardware in lastUpdates_, from which the status line
 * is rebuilt each time Set_Lang runs. Set_Lang must precede restoring the stored choice, because
 * it refills the option list.
 */
#include "update/TFBoot.h"

#include "language/LangTable.h"
#include "shell/ErrorReport.h"
#include "shell/MessageSeam.h"
#include "shell/ProgramState.h"
#include "shell/WindowLook.h"
#include "update/FirmwareImage.h"
#include "update/IpAddressEdit.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

namespace Quillon {

namespace {

// Sizes are in pixels. Controls sit at fixed offsets inside their panel, so a panel height has to
// grow with its contents: the read-back box in the options panel ends at 48 + 20 = 68 of 72.
constexpr int kClientWidth = 449;
constexpr int kIpAddressHeight = 49;
constexpr int kSerialHeight = 51;
constexpr int kEthSearchHeight = 184;
constexpr int kOptionsHeight = 72;
constexpr int kFirmwareHeight = 44;
constexpr int kStatusHeight = 24;
constexpr int kComListWidth = 380;
constexpr int kIpBoxWidth = 41;
constexpr int kGridColumnWidth = 180;

// The widgets of a panel that can take the focus by the Tab key, in their order inside it.
QList<QWidget*> tabStops(QWidget* panel) {
    // Only direct children are taken, so the inner widgets of a combo box or table do not enter
    // the chain on their own. Qt lists children in creation order, which makes the order inside
    // the Lay_Out methods the Tab order inside a panel.
    QList<QWidget*> stops;
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The policy is a set of bits: Qt::StrongFocus includes Qt::TabFocus and passes, while a
        // widget with Qt::NoFocus is left out.
        if (child->focusPolicy() & Qt::TabFocus)
            stops.append(child);
    }
    return stops;
}

} // namespace

// The initial height is that of the serial layout without a status line, matching the default
// Form_Type. Lay_Out must run before Set_Lang, which writes into the widgets it creates. Set_Lang
// also looks at the firmware file, so constructing the dialog already reads from disk.
TFBoot::TFBoot(QWidget* parent, const QString& deviceFolder, std::chrono::milliseconds startLimit)
    : TitledDialog(parent, QStringLiteral("FBoot"), kClientWidth,
                   Look::kTitlePanelHeight + kSerialHeight + kFirmwareHeight + kOptionsHeight +
                       Look::kButtonPanelHeight),
      portSource_{deviceFolder}, startLimit_(startLimit) {
    setModal(true);
    Lay_Out();
    Set_Lang();
}

// The panel is owned by the dialog and starts at the top left corner; Stack_Panels gives it its
// real place later. Only its height is lasting information, which Stack_Panels reads back.
QWidget* TFBoot::Make_Panel(const QString& name, int height) {
    auto* panel = new QWidget(this);
    panel->setObjectName(name);
    panel->setGeometry(0, 0, kClientWidth, height);
    return panel;
}

void TFBoot::Lay_Out() {
    // Created in stacking order (the title panel first), which is also each panel's order
    // inside the focus chain.
    Lay_Out_IP_Address();
    Lay_Out_Serial();
    Lay_Out_Eth_Search();
    Lay_Out_Firmware();
    Lay_Out_Options();
    Lay_Out_Buttons();
    Lay_Out_Status();
    // These panels are not part of the initial serial layout. Hiding them explicitly keeps Qt from
    // showing them along with the dialog and lets the isHidden tests elsewhere leave them out of
    // the height.
    P_IP_Address->hide();
    P_Status->hide();
    P_Eth_Search->hide();
}

void TFBoot::Lay_Out_IP_Address() {
    P_IP_Address = Make_Panel(QStringLiteral("P_IP_Address"), kIpAddressHeight);
    L_IP_Address = Look::Make_Label(P_IP_Address, QStringLiteral("L_IP_Address"), 16, 4);
    for (int i = 0; i < 4; ++i) {
        auto* box = new IpAddressEdit(QStringLiteral("0"), P_IP_Address);
        box->setObjectName(QStringLiteral("E_IP%1").arg(i + 1));
        // Boxes repeat every 41 + 12 = 53 pixels: their left edges are at 16, 69, 122 and 175,
        // with the dots at 60, 113 and 166 in the gaps.
        box->setGeometry(16 + i * (kIpBoxWidth + 12), 21, kIpBoxWidth, 21);
        box->setAlignment(Qt::AlignCenter);
        // The dialog sees the keys of each box before the box does, which is how KeyPress can
        // swallow a "." before it is typed.
        box->installEventFilter(this);
        E_IP[static_cast<std::size_t>(i)] = box;
        if (i < 3) {
            QLabel* dot = Look::Make_Label(P_IP_Address, QStringLiteral("L_Dot%1").arg(i + 1),
                                           16 + i * (kIpBoxWidth + 12) + kIpBoxWidth + 3, 26, true);
            Look::Set_Text(dot, QStringLiteral("."));
        }
    }
}

void TFBoot::Lay_Out_Serial() {
    P_Serial = Make_Panel(QStringLiteral("P_Serial"), kSerialHeight);
    L_COM_Port = Look::Make_Label(P_Serial, QStringLiteral("L_COM_Port"), 16, 4);
    CB_COM_Port = new QComboBox(P_Serial);
    CB_COM_Port->setObjectName(QStringLiteral("CB_COM_Port"));
    CB_COM_Port->setEditable(false);
    CB_COM_Port->setGeometry(16, 21, kComListWidth, 22);
    Btn_COM_List = new GlyphButton(P_Serial, QStringLiteral("Btn_COM_List"),
                                   style()->standardIcon(QStyle::SP_BrowserReload), false);
    Btn_COM_List->setIconSize(QSize(16, 16));
    Btn_COM_List->setGeometry(16 + kComListWidth + 6, 19, 26, 26);
    connect(Btn_COM_List, &QPushButton::clicked, this, &TFBoot::Btn_COM_ListClick);
}

void TFBoot::Lay_Out_Eth_Search() {
    // Laid out with its texts and hints, never shown and never filled.
    P_Eth_Search = Make_Panel(QStringLiteral("P_Eth_Search"), kEthSearchHeight);
    L_List_Device = Look::Make_Label(P_Eth_Search, QStringLiteral("L_List_Device"), 16, 4);
    ACG_List_Devices = new QTableWidget(0, 2, P_Eth_Search);
    ACG_List_Devices->setObjectName(QStringLiteral("ACG_List_Devices"));
    ACG_List_Devices->setGeometry(16, 21, 2 * kGridColumnWidth + 4, 128);
    ACG_List_Devices->setColumnWidth(0, kGridColumnWidth);
    ACG_List_Devices->setColumnWidth(1, kGridColumnWidth);
    ACG_List_Devices->verticalHeader()->hide();
    ACG_List_Devices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Btn_Search = new QPushButton(P_Eth_Search);
    Btn_Search->setObjectName(QStringLiteral("Btn_Search"));
    Btn_Search->setGeometry(16, 154, 90, 24);
    CB_Find_All_VNH = new QCheckBox(P_Eth_Search);
    CB_Find_All_VNH->setObjectName(QStringLiteral("CB_Find_All_VNH"));
    CB_Find_All_VNH->setGeometry(120, 156, 300, 20);
    CB_Find_All_VNH->setChecked(true);
}

// Two lines about the firmware file a job sends: its size and hash (or why it cannot be sent),
// and its path (or the folder to copy it into).
void TFBoot::Lay_Out_Firmware() {
    P_Firmware = Make_Panel(QStringLiteral("P_Firmware"), kFirmwareHeight);
    L_Firmware_State =
        Look::Make_Plain_Label(P_Firmware, QStringLiteral("L_Firmware_State"), 16, 4);
    L_Firmware_Place =
        Look::Make_Plain_Label(P_Firmware, QStringLiteral("L_Firmware_Place"), 16, 22);
}

void TFBoot::Lay_Out_Options() {
    P_Options = Make_Panel(QStringLiteral("P_Options"), kOptionsHeight);
    L_Update_Option = Look::Make_Label(P_Options, QStringLiteral("L_Update_Option"), 16, 4);
    CB_Update_Options = new QComboBox(P_Options);
    CB_Update_Options->setObjectName(QStringLiteral("CB_Update_Options"));
    CB_Update_Options->setEditable(false);
    CB_Update_Options->setGeometry(16, 21, 220, 22);
    CB_Update_Option_Read_Back = new QCheckBox(P_Options);
    CB_Update_Option_Read_Back->setObjectName(QStringLiteral("CB_Update_Option_Read_Back"));
    CB_Update_Option_Read_Back->setGeometry(16, 48, 200, 20);
}

void TFBoot::Lay_Out_Buttons() {
    P_Button = Make_Panel(QStringLiteral("P_Button"), Look::kButtonPanelHeight);
    Btn_Cancel = new GlyphButton(P_Button, QStringLiteral("Btn_Cancel"),
                                 style()->standardIcon(QStyle::SP_DialogCancelButton));
    Btn_Cancel->setIconSize(QSize(16, 16));
    Btn_Cancel->setGeometry(16, 6, 110, 28);
    Btn_Update = new GlyphButton(P_Button, QStringLiteral("Btn_Update"),
                                 style()->standardIcon(QStyle::SP_ArrowUp));
    Btn_Update->setIconSize(QSize(16, 16));
    Btn_Update->setGeometry(kClientWidth - 16 - 200, 6, 200, 28);
    // Push buttons in a QDialog are auto-default unless told otherwise. With that off for both,
    // Enter pressed in an address box neither starts an update nor closes the dialog through them.
    Btn_Update->setAutoDefault(false);
    Btn_Cancel->setAutoDefault(false);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Btn_Update, &QPushButton::clicked, this, &TFBoot::Btn_UpdateClick);
}

// The status line of the last update; shown from the first update on.
void TFBoot::Lay_Out_Status() {
    P_Status = Make_Panel(QStringLiteral("P_Status"), kStatusHeight);
    L_Last_Update = Look::Make_Plain_Label(P_Status, QStringLiteral("L_Last_Update"), 16, 4);
}

// Can run at any time after Lay_Out, also while the dialog is open. A Form_Type other than the two
// known ones leaves the title and description as they were.
void TFBoot::Set_Lang() {
    if (Form_Type == Form_Serial || Form_Type == Form_Ethernet) {
        setWindowTitle(Lang(Form_Type == Form_Serial ? 500 : 502));
        Look::Set_Text(L_SW_Desc, Lang(Form_Type == Form_Serial ? 501 : 503));
    }
    Look::Set_Text(L_IP_Address, Lang(506));
    Look::Set_Text(L_COM_Port, Lang(507));
    Look::Set_Text(L_List_Device, Lang(509));
    Btn_Search->setText(Lang(510));
    ACG_List_Devices->setHorizontalHeaderLabels({Lang(511), Lang(512)});
    CB_Find_All_VNH->setText(Lang(513));
    Look::Set_Text(L_Update_Option, Lang(514));
    // Clearing and refilling loses the selection, so the list falls back to entry 0; FormShow
    // calls Show_Update_Choice afterwards to restore the stored one. The order of the three
    // entries is part of the contract, since Current_Choice hands on the bare index.
    CB_Update_Options->clear();
    CB_Update_Options->addItems({Lang(515), Lang(516), Lang(517)});
    CB_Update_Options->setCurrentIndex(0);
    CB_Update_Option_Read_Back->setText(Lang(518));
    Btn_Cancel->setText(Lang(519));
    Btn_Update->setText(Lang(520));
    // The rows follow the box order: box 0 takes row 521 and box 3 takes row 524.
    for (std::size_t i = 0; i < E_IP.size(); ++i)
        E_IP[i]->setToolTip(Lang(521 + static_cast<int>(i)));
    CB_COM_Port->setToolTip(Lang(525));
    Btn_COM_List->setToolTip(Lang(527));
    Btn_Search->setToolTip(Lang(529));
    ACG_List_Devices->setToolTip(Lang(530));
    CB_Find_All_VNH->setToolTip(Lang(531));
    CB_Update_Options->setToolTip(Lang(532));
    CB_Update_Option_Read_Back->setToolTip(Lang(533));
    Btn_Cancel->setToolTip(Lang(534));
    Btn_Update->setToolTip(Lang(535));
    L_Firmware_State->setToolTip(Lang(617));
    // The firmware lines and the status line are composed again from facts, not translated, so
    // both calls are needed for them to follow a language change.
    Show_Firmware();
    Look::Set_Text(L_Last_Update, Last_Update_Status());
}

void TFBoot::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Running FormShow for those would overwrite what the user has chosen or typed.
    if (!event->spontaneous())
        FormShow();
}

void TFBoot::FormShow() {
    // Comes first because it sets the status text tested below and refreshes the firmware lines.
    Set_Lang();
    Look::Set_Text(L_SW_Code, State().SW_Code);
    for (QWidget* panel : {P_IP_Address, P_Eth_Search, P_Firmware, P_Options, P_Serial})
        panel->hide();
    // Another layout or hardware than the last update's has a status line of its own, or none.
    if (L_Last_Update->text().isEmpty())
        P_Status->hide();

    if (Form_Type == Form_Serial) {
        P_Options->show();
        P_Serial->show();
        P_Firmware->show();
        // The height passed on counts the shown panels only and leaves out the status line, which
        // Stack_Panels adds itself when there is one.
        Stack_Panels({P_Serial, P_Firmware, P_Options}, Look::kTitlePanelHeight + kSerialHeight +
                                                            kFirmwareHeight + kOptionsHeight +
                                                            Look::kButtonPanelHeight);
        // The firmware panel holds only labels and is not listed. Panels hidden in this layout go
        // last, so their controls stay behind the usable ones in the chain.
        Set_Tab_Order({P_Title, P_Serial, P_Options, P_Button, P_IP_Address, P_Eth_Search});
        Show_Update_Choice();
        update_ComPort();
        if (CB_COM_Port->isEnabled())
            CB_COM_Port->setFocus();
    } else if (Form_Type == Form_Ethernet) {
        P_IP_Address->show();
        P_Options->show();
        P_Firmware->show();
        // The search panel is still hidden here, so it is given a position but takes no room, and
        // its height is missing from the sum below.
        Stack_Panels({P_IP_Address, P_Eth_Search, P_Firmware, P_Options},
                     Look::kTitlePanelHeight + kIpAddressHeight + kFirmwareHeight + kOptionsHeight +
                         Look::kButtonPanelHeight);
        Set_Tab_Order({P_Title, P_IP_Address, P_Eth_Search, P_Options, P_Button, P_Serial});
        std::array<QString, 4> parts;
        const QString last = State().Last_IP_Address;
        // An empty address, or one that cannot be split into four parts, leaves the boxes alone:
        // "0" in a new dialog, otherwise what they held before.
        if (!last.isEmpty() && Split_IP_Address(last, parts)) {
            for (std::size_t i = 0; i < parts.size(); ++i)
                E_IP[i]->setText(parts[i]);
        }
        Show_Update_Choice();
        if (E_IP[0]->isEnabled())
            E_IP[0]->setFocus();
    } else {
        // With no known layout the window keeps its height and shows no middle panel. A shown
        // status strip is subtracted because Stack_Panels adds it again.
        Stack_Panels({}, height() - (P_Status->isHidden() ? 0 : kStatusHeight));
    }
    Look::Centre_On_Screen(this);
}

// Places the shown panels of `middle` under the title in their order, the buttons at the bottom.
void TFBoot::Stack_Panels(const QList<QWidget*>& middle, int clientHeight) {
    Look::Set_Client_Size(this, kClientWidth, clientHeight);
    P_Title->move(0, 0);
    int top = Look::kTitlePanelHeight;
    // A hidden panel is moved but does not advance the position. In the serial layout, counted
    // from below the title, the port panel lies at 0, the firmware panel at 51 and the options at
    // 51 + 44 = 95, ending at 167.
    for (QWidget* panel : middle) {
        panel->move(0, top);
        if (!panel->isHidden())
            top += panel->height();
    }
    // The label's text decides whether there is a status strip. In the serial layout the strip
    // then takes 167 to 191 below the title and the buttons start at 191 instead of 167.
    if (!L_Last_Update->text().isEmpty()) {
        clientHeight += kStatusHeight;
        Look::Set_Client_Size(this, kClientWidth, clientHeight);
        P_Status->move(0, clientHeight - Look::kButtonPanelHeight - kStatusHeight);
        P_Status->show();
    }
    P_Button->move(0, clientHeight - Look::kButtonPanelHeight);
}

// Chains the panels' controls for the Tab key in the order of `panels`; hidden ones are skipped
// by the focus chain itself.
void TFBoot::Set_Tab_Order(const QList<QWidget*>& panels) {
    // Carried across panels, so the last control of one panel is linked to the first of the next;
    // a panel without Tab stops is bridged.
    QWidget* previous = nullptr;
    for (QWidget* panel : panels) {
        for (QWidget* stop : tabStops(panel)) {
            if (previous)
                QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
}

void TFBoot::Show_Update_Choice() {
    CB_Update_Options->setCurrentIndex(State().Update_Option);
    CB_Update_Option_Read_Back->setChecked(State().Update_Read_Back);
}

void TFBoot::update_ComPort() {
    // Entry i of the list always stands for ports_[i], so both are rebuilt together. The former
    // selection is not kept, and with no ports the index is -1, which Run_Serial_Job answers with
    // a warning.
    ports_ = List_COM_Port_Details(portSource_);
    CB_COM_Port->clear();
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        CB_COM_Port->addItem(QString());
        Show_Port_Entry(static_cast<int>(i));
    }
    CB_COM_Port->setCurrentIndex(ports_.empty() ? -1 : 0);
}

// A port this user cannot use now is written in dark red besides its mark.
void TFBoot::Show_Port_Entry(int index) {
    const ComPortInfo& port = ports_[static_cast<std::size_t>(index)];
    CB_COM_Port->setItemText(index, Com_Port_Entry(port));
    // An invalid QVariant removes the colour, so a port found free on a later probe returns to the
    // normal look.
    CB_COM_Port->setItemData(index,
                             port.access == PortProbe::Free ? QVariant() : QColor(0x80, 0, 0),
                             Qt::ForegroundRole);
}

void TFBoot::Btn_COM_ListClick() {
    update_ComPort();
}

// Returning true stops the event before it reaches the box. Other objects and event types go to
// the base class.
bool TFBoot::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (std::size_t i = 0; i < E_IP.size(); ++i) {
            if (watched == E_IP[i])
                return KeyPress(static_cast<int>(i), static_cast<QKeyEvent*>(event));
        }
    }
    return QDialog::eventFilter(watched, event);
}

// A "." moves on from the first three boxes and never reaches any box; other keys pass.
bool TFBoot::KeyPress(int box, QKeyEvent* event) {
    // Compares the typed text, not the key code, so a numeric keypad key that produces "." works
    // as well.
    if (event->text() != QStringLiteral("."))
        return false;
    if (box < 3) {
        // Typing 192.168 puts "192" in the first box; the "." then focuses the second, whose text
        // becomes selected, so "168" replaces the "0" there. In the fourth box the "." is
        // swallowed without a move.
        QLineEdit* next = E_IP[static_cast<std::size_t>(box + 1)];
        if (next->isEnabled() && next->isVisible())
            next->setFocus(Qt::TabFocusReason);
    }
    return true;
}

// Joins the boxes unchecked. An empty box gives a text such as "10..0.1", which is not a dotted
// IPv4 literal.
QString TFBoot::Typed_Address() const {
    return E_IP[0]->text() + QLatin1Char('.') + E_IP[1]->text() + QLatin1Char('.') +
           E_IP[2]->text() + QLatin1Char('.') + E_IP[3]->text();
}

UpdateChoice TFBoot::Current_Choice() const {
    return {CB_Update_Options->currentIndex(), CB_Update_Option_Read_Back->isChecked()};
}

void TFBoot::Btn_UpdateClick() {
    // The ping check processes events; a second click meanwhile must not start a second job.
    if (jobRunning_)
        return;
    // Cleared only once Run_Guarded returns, so an exception must not pass out of it, or every
    // later click would be ignored.
    jobRunning_ = true;
    Run_Guarded([this] { Run_Job(); });
    jobRunning_ = false;
}

// The file is looked at again, as it may have been copied since the dialog was shown.
void TFBoot::Run_Job() {
    if (Form_Type != Form_Serial && Form_Type != Form_Ethernet)
        return;
    Show_Firmware();
    // Uses the firmware_ that Show_Firmware has just refreshed. A choice that does not write
    // firmware goes ahead even when the file is missing.
    if (Sends_Firmware(Current_Choice()) && firmware_.state != FirmwareState::Found) {
        Message::Error(this, Firmware_Refusal_Text(firmware_));
        return;
    }
    if (Form_Type == Form_Serial) {
        Run_Serial_Job();
    } else if (Form_Type == Form_Ethernet) {
        // Taken once before the ping, which lets the window process events, so the address pinged
        // and the one put into the job agree even if the boxes are edited meanwhile.
        const QString address = Typed_Address();
        if (Ping_Device(address))
            Launch(Ethernet_Update_Job(address, Current_Choice(), jobDocument_),
                   UpdaterKind::Ethernet);
    }
}

// Starts the serial updater only on a port this user can open now; the port is probed again,
// as the list may be older than the click.
void TFBoot::Run_Serial_Job() {
    const int index = CB_COM_Port->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= ports_.size()) {
        Message::Warning(this, Lang(562));
        return;
    }
    // A reference, so that a changed access is stored in the list and Show_Port_Entry draws the
    // entry from it.
    ComPortInfo& port = ports_[static_cast<std::size_t>(index)];
    const PortProbe access = Probe_Port(port, portSource_);
    // An Absent result is not stored; the access known from before then decides below.
    if (access != PortProbe::Absent && access != port.access) {
        port.access = access;
        Show_Port_Entry(index);
    }
    if (port.access == PortProbe::NoPermission) {
        Message::Error(this, Port_Refusal_Text(port));
        return;
    }
    if (port.access == PortProbe::Busy) {
        Message::Warning(this, Port_Refusal_Text(port));
        return;
    }
    Launch(Serial_Update_Job(port, Current_Choice()), UpdaterKind::Serial);
}

bool TFBoot::Ping_Device(const QString& address) {
    Event_Pumping_Clock windowClock;
    // PingCheck keeps a reference to its clock, so windowClock is declared before it and outlives
    // it. A clock given through Set_Ping_Clock takes precedence and must live through the call.
    PingCheck check(echoFactory_, pingClock_ ? *pingClock_ : windowClock);
    const PingResult result = check.Send_Ping(address);
    ping_res = check.ping_res;
    if (result.answered)
        return true;
    // The order of the tests picks the message. Missing rights come first, as they need their own
    // advice; a time-out status is told before a socket failure; a malformed address ends in the
    // last, general message.
    if (result.failure == PingFailure::NotPermitted)
        Message::Error(this, Icmp_Not_Permitted_Text());
    else if (ping_res == Ping_Timed_Out)
        Message::Warning(this, Lang(536));
    else if (result.failure == PingFailure::Socket && !result.detail.isEmpty())
        Message::Error(this, Lang(537) + QLatin1Char('\n') + Lang(670).arg(result.detail));
    else
        Message::Error(this, Lang(537));
    return false;
}

void TFBoot::Launch(const UpdateLaunch& launch, UpdaterKind kind) {
    const ProgramStart start =
        Start_Program(launch.program, launch.parameter, false, startLimit_, launch.workingFolder);
    // Returns before anything is recorded, so a program that did not start leaves the previous
    // status line in place.
    if (start.outcome == StartOutcome::NotStarted) {
        Message::Error(this, Lang(540) + QLatin1Char('\n') +
                                 QDir::toNativeSeparators(launch.program) + QLatin1Char('\n') +
                                 start.error);
        return;
    }
    // Replaces the earlier outcome of the same layout and hardware. It has to be stored before
    // Show_Status, as Last_Update_Status reads it from the map.
    lastUpdates_.insert_or_assign(Current_Link(), LastUpdate{QTime::currentTime(), kind, start});
    Show_Status(Last_Update_Status());
}

TFBoot::UpdateLink TFBoot::Current_Link() const {
    return {Form_Type, Type_Hardware()};
}

// The status line of the current layout and hardware in the current language; empty before
// their first update.
QString TFBoot::Last_Update_Status() const {
    const auto last = lastUpdates_.find(Current_Link());
    if (last == lastUpdates_.end())
        return {};
    const LastUpdate& update = last->second;
    return Last_Update_Line(update.time,
                            Update_Outcome_Text(update.kind, update.start, startLimit_));
}

// Puts the line under the options; the window grows by the status panel the first time.
void TFBoot::Show_Status(const QString& line) {
    Look::Set_Text(L_Last_Update, line);
    // Later updates only replace the text. The first time, the strip takes the buttons' old place
    // and the buttons move down by 24, the same positions Stack_Panels computes at the next
    // showing.
    if (P_Status->isHidden()) {
        const int clientHeight = height();
        Look::Set_Client_Size(this, kClientWidth, clientHeight + kStatusHeight);
        P_Status->move(0, clientHeight - Look::kButtonPanelHeight);
        P_Button->move(0, clientHeight + kStatusHeight - Look::kButtonPanelHeight);
        P_Status->show();
    }
}

// Looks at the firmware file of the current job and shows what it found, a file that cannot be
// sent in dark red. Hashing an image of at most a few hundred KiB takes a few milliseconds.
void TFBoot::Show_Firmware() {
    if (Form_Type != Form_Serial && Form_Type != Form_Ethernet)
        return;
    // The result stays in firmware_ for Run_Job's check, so what is shown and what is tested come
    // from the same look.
    firmware_ = Look_At_Firmware(Firmware_Path_For_Job(Form_Type));
    const FirmwareLines lines = Firmware_Lines(firmware_);
    // The width between the two margins: 449 - 32 = 417 pixels.
    const int width = kClientWidth - 2 * 16;
    // The colour first: a style sheet may change the font the labels are fitted with.
    const bool found = firmware_.state == FirmwareState::Found;
    for (QLabel* label : {L_Firmware_State, L_Firmware_Place})
        label->setStyleSheet(found ? QString() : QStringLiteral("color: #800000;"));
    Look::Set_Text(L_Firmware_State, lines.state);
    // Eliding in the middle keeps the start of a long path and its file name readable; the tooltip
    // carries the whole text.
    Look::Set_Text(L_Firmware_Place,
                   L_Firmware_Place->fontMetrics().elidedText(lines.place, Qt::ElideMiddle, width));
    L_Firmware_Place->setToolTip(lines.place);
}

QString TFBoot::Last_Update_Text() const {
    return L_Last_Update->text();
}

} // namespace Quillon
