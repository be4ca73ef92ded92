/*
 * Edits the parameter file through a set of bound controls: Bind ties a control to a parameter
 * key, and Fill and Values walk kParameterTable and use that binding to move texts into and out of
 * the controls. FormShow fills them at each opening; OK checks the values, writes them and closes
 * only if both succeed. isChange_ records edits and makes Cancel ask first. Positions are fixed
 * pixels, so a group that collapses or expands is followed by RePosition_Objects_043, which stacks
 * the boxes again. Lay_Out must run first, since the other steps use its widgets.
 */
#include "configurations/TFParGen.h"

#include "configurations/ParameterFile.h"
#include "language/LangTable.h"
#include "shell/ErrorReport.h"
#include "shell/MessageSeam.h"
#include "shell/QuillonError.h"
#include "shell/WindowLook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Quillon {

namespace {

constexpr int kClientWidth = 312;
constexpr int kGroupLeft = 8;
constexpr int kGroupWidth = 296;
constexpr int kBoxHeight = 21;
constexpr int kComboHeight = 22;
// The boxes start 66 pixels apart: 60 for the box and 6 for the gap that holds the dot. The last
// one ends at 214 + 60 = 274, in line with the fields that start at 82 and are 192 wide.
constexpr std::array<int, 4> kAddressLefts = {16, 82, 148, 214};
constexpr int kAddressWidth = 60;

} // namespace

TFParGen::TFParGen(QWidget* parent)
    : TitledDialog(parent, QStringLiteral("FParGen"), kClientWidth, 612) {
    Lay_Out();
    Collapse_Expand_Creation();
    RePosition_Objects_043();
    Set_Lang();
    // Enter has no meaning in this window: no button is a default button.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
}

void TFParGen::Lay_Out() {
    Lay_Out_Select_Device();
    Lay_Out_Ethernet();
    Lay_Out_DeviceNet();
    Make_OK_Cancel(this, 71, 0); // moved under the groups by RePosition_Objects_043
    connect(Btn_OK, &QPushButton::clicked, this, &TFParGen::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFParGen::Btn_CancelClick);

    // The order is the path of the dot key: eventFilter goes from one entry to the next, so the
    // last box of E_IP leads to the first of E_SM, and the last of E_SM to the first of E_GAT.
    dotChain_ = {E_IP[0], E_IP[1], E_IP[2],  E_IP[3],  E_SM[0],  E_SM[1],
                 E_SM[2], E_SM[3], E_GAT[0], E_GAT[1], E_GAT[2], E_GAT[3]};
    for (QLineEdit* box : dotChain_)
        box->installEventFilter(this);
    // setChecked does not emit clicked, so Fill marks no change through this box. The edits and
    // combos are connected to signals that Fill does trigger.
    connect(CB_En_GAT, &QCheckBox::clicked, this, &TFParGen::On_Change);
}

void TFParGen::Lay_Out_Select_Device() {
    GB_Select_Device.box = new QGroupBox(this);
    GB_Select_Device.box->setObjectName(QStringLiteral("GB_Select_Device"));
    CB_Select_Device = Make_Combo(GB_Select_Device.box, QStringLiteral("CB_Select_Device"),
                                  "Select_Device", QRect(16, 21, 264, kComboHeight));
    GB_Select_Device.firstRow = {CB_Select_Device};
    Make_Collapse_Buttons(GB_Select_Device, QStringLiteral("Select_Device"));
}

void TFParGen::Lay_Out_Ethernet() {
    QGroupBox* box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("GB_Ethernet"));
    GB_Ethernet.box = box;
    L_IP_Add = Look::Make_Plain_Label(box, QStringLiteral("L_IP_Add"), 16, 24);
    E_IP = Make_Address_Row(box, QStringLiteral("E_IP"), 43,
                            {"Eth_IP1", "Eth_IP2", "Eth_IP3", "Eth_IP4"});
    L_SM_Add = Look::Make_Plain_Label(box, QStringLiteral("L_SM_Add"), 16, 79);
    E_SM = Make_Address_Row(box, QStringLiteral("E_SM"), 98,
                            {"Eth_SM1", "Eth_SM2", "Eth_SM3", "Eth_SM4"});
    CB_En_GAT = new QCheckBox(box);
    CB_En_GAT->setObjectName(QStringLiteral("CB_En_GAT"));
    CB_En_GAT->move(16, 134);
    Bind(CB_En_GAT, "Eth_En_Gat");
    E_GAT = Make_Address_Row(box, QStringLiteral("E_GAT"), 154,
                             {"Eth_GAT1", "Eth_GAT2", "Eth_GAT3", "Eth_GAT4"});
    L_Eth_Port = Look::Make_Plain_Label(box, QStringLiteral("L_Eth_Port"), 16, 191);
    E_PORT = Make_Edit(box, QStringLiteral("E_PORT"), "Eth_PORT", QRect(82, 188, 192, kBoxHeight));
    L_Eth_Protocol = Look::Make_Plain_Label(box, QStringLiteral("L_Eth_Protocol"), 16, 225);
    CB_Eth_Protocol = Make_Combo(box, QStringLiteral("CB_Eth_Protocol"), "Eth_PROTO",
                                 QRect(82, 222, 192, kComboHeight));
    GB_Ethernet.firstRow = {L_IP_Add};
    Make_Collapse_Buttons(GB_Ethernet, QStringLiteral("Ethernet"));
}

void TFParGen::Lay_Out_DeviceNet() {
    QGroupBox* box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("GB_DNET_Slave"));
    GB_DNET_Slave.box = box;
    L_DNET_Slave_ID_Dev =
        Look::Make_Plain_Label(box, QStringLiteral("L_DNET_Slave_ID_Dev"), 16, 24);
    E_ID_DNET_Slave = Make_Edit(box, QStringLiteral("E_ID_DNET_Slave"), "DeviceNet_ID",
                                QRect(82, 21, 192, kBoxHeight));
    L_DNET_Slave_Baud = Look::Make_Plain_Label(box, QStringLiteral("L_DNET_Slave_Baud"), 16, 58);
    CB_Baud_DNET_Slave = Make_Combo(box, QStringLiteral("CB_Baud_DNET_Slave"), "DeviceNet_Baud",
                                    QRect(82, 55, 192, kComboHeight));
    L_DNET_Slave_NByteIn =
        Look::Make_Plain_Label(box, QStringLiteral("L_DNET_Slave_NByteIn"), 16, 92);
    E_NB_IN_DNET_Slave = Make_Edit(box, QStringLiteral("E_NB_IN_DNET_Slave"), "DeviceNet_NB_IN",
                                   QRect(148, 89, 126, kBoxHeight));
    L_DNET_Slave_NByteOut =
        Look::Make_Plain_Label(box, QStringLiteral("L_DNET_Slave_NByteOut"), 16, 126);
    E_NB_OUT_DNET_Slave = Make_Edit(box, QStringLiteral("E_NB_OUT_DNET_Slave"), "DeviceNet_NB_OUT",
                                    QRect(148, 123, 126, kBoxHeight));
    GB_DNET_Slave.firstRow = {L_DNET_Slave_ID_Dev, E_ID_DNET_Slave};
    Make_Collapse_Buttons(GB_DNET_Slave, QStringLiteral("DNET_Slave"));
}

std::array<QLineEdit*, 4> TFParGen::Make_Address_Row(QWidget* parent, const QString& prefix,
                                                     int top,
                                                     const std::array<const char*, 4>& keys) {
    std::array<QLineEdit*, 4> boxes{};
    // Object names count from 1 and the arrays from 0: with the prefix E_IP, i = 0 gives E_IP1. A
    // dot label follows the first three boxes; after the first box it stands at 16 + 60 + 2 = 78.
    for (int i = 0; i < 4; ++i) {
        boxes[i] = Make_Edit(parent, prefix + QString::number(i + 1), keys[i],
                             QRect(kAddressLefts[i], top, kAddressWidth, kBoxHeight));
        if (i < 3)
            Look::Make_Plain_Label(parent, QString(), kAddressLefts[i] + kAddressWidth + 2, top + 3)
                ->setText(QStringLiteral("."));
    }
    return boxes;
}

QLineEdit* TFParGen::Make_Edit(QWidget* parent, const QString& name, const char* key,
                               const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    Bind(edit, key);
    connect(edit, &QLineEdit::textChanged, this, &TFParGen::On_Change);
    return edit;
}

// A drop-down list with the items the parameter table gives `key`.
QComboBox* TFParGen::Make_Combo(QWidget* parent, const QString& name, const char* key,
                                const QRect& geometry) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(geometry);
    // The key must be in the parameter table, as the result of the lookup is used at once. Fill
    // and Values treat the list position as the parameter's value, so the order of the items
    // matters.
    for (const ListItem& item : Find_Parameter(QLatin1String(key))->items)
        combo->addItem(QString::fromUtf8(item.shown()));
    Bind(combo, key);
    // Connected after the items are in, because the first addItem moves the index from -1 to 0 and
    // would count as a change.
    connect(combo, &QComboBox::currentIndexChanged, this, &TFParGen::On_Change);
    return combo;
}

// The control shows the parameter `key`: filling and OK go through this binding.
void TFParGen::Bind(QWidget* control, const char* key) {
    control->setProperty("parameterKey", QString::fromLatin1(key));
    // A key holds one control: binding it twice would leave the earlier control out of both
    // filling and saving.
    controls_.insert(QString::fromLatin1(key), control);
}

// A group gets two buttons on the same spot, and Set_Group_Expanded shows one of them at a time.
// The click handler keeps a reference to the group, so the group must live as long as its buttons;
// passing a local Group would leave that reference dangling.
void TFParGen::Make_Collapse_Buttons(Group& group, const QString& name) {
    const auto make = [&](const QString& buttonName, const QString& glyph, bool expanded) {
        auto* button = new QPushButton(glyph, group.box);
        button->setObjectName(buttonName);
        button->setGeometry(280, 10, 11, 11);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #A0A0A0; padding: 0;"
                                             " font-size: 9px; color: #505050; }"
                                             "QPushButton:hover { background: #E3EEF9; }"));
        connect(button, &QPushButton::clicked, this, [this, &group, expanded] {
            Set_Group_Expanded(group, expanded);
            RePosition_Objects_043();
        });
        return button;
    };
    group.collapse = make(QStringLiteral("Btn_%1_Collapse").arg(name), QStringLiteral("-"), false);
    group.expand = make(QStringLiteral("Btn_%1_Expande").arg(name), QStringLiteral("+"), true);
}

void TFParGen::Collapse_Expand_Creation() {
    for (Group* group : {&GB_Select_Device, &GB_Ethernet, &GB_DNET_Slave})
        Set_Group_Expanded(*group, true);
}

// Only the controls of firstRow are hidden here; the box keeps its height until
// RePosition_Objects_043 runs, so that call must follow. The state is kept in visible because
// isVisible is false for every child until the window itself is shown, and the first layout is
// computed in the constructor.
void TFParGen::Set_Group_Expanded(Group& group, bool expanded) {
    for (QWidget* control : group.firstRow)
        control->setVisible(expanded);
    group.collapse->setVisible(expanded);
    group.expand->setVisible(!expanded);
    group.visible = expanded;
}

// ParGen_Layout takes the states and gives the tops and heights by position, so the order of the
// groups here must match its order. OK and Cancel keep their x and move only vertically.
void TFParGen::RePosition_Objects_043() {
    const std::array<Group*, 3> groups = {&GB_Select_Device, &GB_Ethernet, &GB_DNET_Slave};
    const ParGenLayout layout =
        ParGen_Layout({groups[0]->visible, groups[1]->visible, groups[2]->visible});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        groups[g]->box->setGeometry(kGroupLeft, layout.groupTop[g], kGroupWidth,
                                    layout.groupHeight[g]);
        groups[g]->box->show();
    }
    Btn_OK->move(Btn_OK->x(), layout.buttonTop);
    Btn_Cancel->move(Btn_Cancel->x(), layout.buttonTop);
    Look::Set_Client_Size(this, kClientWidth, layout.clientHeight);
}

void TFParGen::Set_Lang() {
    setWindowTitle(Lang(400));
    Look::Set_Text(L_SW_Desc, Lang(401));
    Btn_OK->setText(Lang(402));
    Btn_Cancel->setText(Lang(403));
    GB_Ethernet.box->setTitle(Lang(404));
    Look::Set_Text(L_IP_Add, Lang(405));
    Look::Set_Text(L_SM_Add, Lang(406));
    CB_En_GAT->setText(Lang(407));
    // No layout manager sizes the check box, so it must be fitted to its text again whenever the
    // language changes.
    CB_En_GAT->adjustSize();
    Look::Set_Text(L_Eth_Port, Lang(408));
    Look::Set_Text(L_Eth_Protocol, Lang(409));
    GB_DNET_Slave.box->setTitle(Lang(410));
    Look::Set_Text(L_DNET_Slave_ID_Dev, Lang(411));
    Look::Set_Text(L_DNET_Slave_Baud, Lang(412));
    Look::Set_Text(L_DNET_Slave_NByteIn, Lang(413));
    Look::Set_Text(L_DNET_Slave_NByteOut, Lang(414));
    for (Group* group : {&GB_Select_Device, &GB_Ethernet, &GB_DNET_Slave}) {
        group->collapse->setToolTip(Lang(415));
        group->expand->setToolTip(Lang(416));
    }
    // Rows run in blocks of four: E_IP takes 417 to 420, E_SM 421 to 424 and E_GAT 426 to 429. Row
    // 425 belongs to CB_En_GAT, hence the jump.
    for (int i = 0; i < 4; ++i) {
        E_IP[i]->setToolTip(Lang(417 + i));
        E_SM[i]->setToolTip(Lang(421 + i));
        E_GAT[i]->setToolTip(Lang(426 + i));
    }
    CB_En_GAT->setToolTip(Lang(425));
    E_PORT->setToolTip(Lang(430));
    CB_Eth_Protocol->setToolTip(Lang(431));
    E_ID_DNET_Slave->setToolTip(Lang(432));
    CB_Baud_DNET_Slave->setToolTip(Lang(433));
    E_NB_IN_DNET_Slave->setToolTip(Lang(434));
    E_NB_OUT_DNET_Slave->setToolTip(Lang(435));
    Btn_OK->setToolTip(Lang(436));
    Btn_Cancel->setToolTip(Lang(437));
    GB_Select_Device.box->setTitle(Lang(455));
    CB_Select_Device->setToolTip(Lang(456));
}

void TFParGen::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        Look::Centre_On_Screen(this);
    QDialog::showEvent(event);
    // A restore from the task bar is no new opening: it keeps the edits.
    if (event->spontaneous())
        return;
    FormShow();
}

void TFParGen::keyPressEvent(QKeyEvent* event) {
    // Escape is Btn_Cancel, which asks after a change; only the close box closes silently.
    if (event->matches(QKeySequence::Cancel)) {
        Btn_CancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Filling triggers On_Change through textChanged and currentIndexChanged, so isChange_ is cleared
// after Fill and not before. A missing file is no error: the defaults appear, and Cancel closes
// without a question unless the user edits something.
void TFParGen::FormShow() {
    if (!Parameter_File_Exists()) {
        Fill(ParGen_Defaults());
        isChange_ = false;
        return;
    }
    try {
        Fill(ParGen_From_Values(ParameterFile::Load(Parameter_File_Path()).Values()));
        isChange_ = false;
    } catch (const QuillonError& error) {
        // Show why, then offer the defaults so that a valid file can be saved; the dialog
        // counts as changed, so Cancel asks before leaving the broken file as it is.
        Report_Error(error.text());
        Fill(ParGen_Defaults());
    }
}

// The type of the bound control decides how a text is shown. A combo takes it as an index, so "2"
// selects the third item, and text that is not a number selects the first because toInt gives 0. A
// check box is ticked by "1" alone. A key without a control is skipped, since qobject_cast of null
// gives null.
void TFParGen::Fill(const ParameterTexts& values) {
    for (const ParameterRow& row : kParameterTable) {
        const QString key = QLatin1String(row.key);
        QWidget* control = controls_.value(key);
        const QString& text = values.Text(key);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setText(text);
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            combo->setCurrentIndex(text.toInt());
        else if (auto* box = qobject_cast<QCheckBox*>(control))
            box->setChecked(text == QStringLiteral("1"));
    }
}

// The reverse of Fill: a combo gives its index as text, and a check box "1" or "0". Edit texts
// come out exactly as typed, so they need Controllo_Dati before they are written.
ParameterTexts TFParGen::Values() const {
    ParameterTexts values;
    for (const ParameterRow& row : kParameterTable) {
        const QString key = QLatin1String(row.key);
        const QWidget* control = controls_.value(key);
        if (const auto* edit = qobject_cast<const QLineEdit*>(control))
            values.Set(key, edit->text());
        else if (const auto* combo = qobject_cast<const QComboBox*>(control))
            values.Set(key, QString::number(combo->currentIndex()));
        else if (const auto* box = qobject_cast<const QCheckBox*>(control))
            values.Set(key, box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return values;
}

bool TFParGen::Controllo_Dati() {
    // A pasted control character would make a file that XML cannot read back.
    if (const QString key = ParGen_Control_Character_Key(Values()); !key.isEmpty()) {
        Message::Error(this, Lang(kControlCharacterRow).arg(key));
        return false;
    }
    // The result is the language row of the first failure, or 0 if there is none, so a call shows
    // one message at most.
    const int errorRow = ParGen_First_Error(Values());
    if (errorRow != 0)
        Message::Error(this, Lang(errorRow));
    return errorRow == 0;
}

void TFParGen::Btn_OKClick() {
    if (!Controllo_Dati())
        return;
    // A write failure is shown by the general error report and the dialog stays open.
    if (Run_Guarded([this] { Write_Parameter_File(Values()); }))
        accept();
}

// Without a change the dialog closes at once; answering no to the question keeps it open. Rejected
// edits do not return, because the next opening fills the controls again.
void TFParGen::Btn_CancelClick() {
    if (isChange_ && !Message::Question(this, Lang(454)))
        return;
    reject();
}

// The base class gets the event in either case. For a window, move places the frame, so a frame
// top of -20 becomes 0 while x stays.
bool TFParGen::event(QEvent* event) {
    // FormActivate: a window whose top edge lies above the screen is moved down to it.
    if (event->type() == QEvent::WindowActivate && frameGeometry().top() < 0)
        move(x(), 0);
    return QDialog::event(event);
}

// The key's text is compared, not its code, so a number pad key that types a dot counts as well.
// The type test must stay first, because the cast to QKeyEvent is valid for key events alone.
// Pasted text does not arrive as a dot key press and keeps its dots.
bool TFParGen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent*>(event)->text() != QStringLiteral("."))
        return QDialog::eventFilter(watched, event);
    // The dot rule: the dot is discarded and the focus moves to the next address box.
    const qsizetype index = dotChain_.indexOf(static_cast<QLineEdit*>(watched));
    // The last box has index 11, and 11 + 1 is not below 12, so the focus stays there. It also
    // stays if the next box is disabled or hidden; the dot is swallowed all the same.
    if (index >= 0 && index + 1 < dotChain_.size()) {
        QLineEdit* next = dotChain_[index + 1];
        if (next->isEnabled() && next->isVisible()) {
            next->setFocus(Qt::TabFocusReason);
            next->selectAll(); // typing replaces the box's number
        }
    }
    return true;
}

} // namespace Quillon
