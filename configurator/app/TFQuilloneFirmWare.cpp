#include "app/TFQuilloneFirmWare.h"

#include "app/TFCompareUnit.h"

#include "configurations/ConfigurationFolders.h"
#include "configurations/ParameterFile.h"
#include "configurations/ParameterTable.h"
#include "configurations/TFNew_Project.h"
#include "configurations/TFOpenConf.h"
#include "configurations/TFParGen.h"
#include "image/USaveBincc.h"
#include "language/LangTable.h"
#include "language/TFAbout.h"
#include "language/TFSoftOptions.h"
#include "language/VersionCheck.h"
#include "shell/ErrorReport.h"
#include "shell/FolderNames.h"
#include "shell/MessageSeam.h"
#include "shell/ProgramState.h"
#include "shell/QuillonError.h"
#include "shell/Settings.h"
#include "shell/WebLinks.h"
#include "shell/WindowLook.h"
#include "update/TFBoot.h"
#include "update/TFReadDevice.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace Quillon {

namespace {

constexpr int kClientWidth = 694;
constexpr int kClientHeight = 352;
// One minute to the first check. Once a check has run, Timer_UpdateTimer changes the wait to two
// hours (7200000 ms).
constexpr int kFirstCheckMs = 60000;
constexpr int kLaterCheckMs = 7200000;

// The style rule selects the frame by its object name, so the border is not passed on to child
// widgets.
QFrame* makeShape(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* shape = new QFrame(parent);
    shape->setObjectName(name);
    shape->setGeometry(geometry);
    shape->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid #C0C0C0; }").arg(name));
    return shape;
}

} // namespace

TFQuilloneFirmWare::TFQuilloneFirmWare(const QString& programFolder, const QString& deviceFolder,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("FQuilloneFirmWare"));
    versionCheck_ = [] {
        return Check_Version();
    };
    Start_Up(programFolder);
    Create_Dialogs(deviceFolder);
}

// The dialogs live as long as the main window, created in their fixed order after the start-up
// sequence has filled the language table.
void TFQuilloneFirmWare::Create_Dialogs(const QString& deviceFolder) {
    FNew_Project = new TFNew_Project(this);
    FOpenConf = new TFOpenConf(this);
    FAbout = new TFAbout(this);
    FSoftOptions = new TFSoftOptions(this);
    connect(FSoftOptions, &TFSoftOptions::languageChanged, this,
            &TFQuilloneFirmWare::Change_Language);
    FParGen = new TFParGen(this);
    FBoot = new TFBoot(this, deviceFolder);
    FReadDevice = new TFReadDevice(this, deviceFolder);
    FCompareUnit = new TFCompareUnit(this);
}

// The start-up sequence, in its fixed order.
void TFQuilloneFirmWare::Start_Up(const QString& programFolder) {
    Lang_Table.clear();
    // Comes before the settings and texts, because Arm_Timer_Update uses timerUpdate_ and the
    // later steps write to the labels made here.
    Lay_Out();
    Set_Program_Folder(programFolder);
    Create_Program_Folders();
    ProgramState& s = State();
    s.Name_Project.clear();
    Read_Setting();
    Arm_Timer_Update();
    s.SW_Title = kSwTitle;
    s.SW_Code = kSwCode;
    s.SW_Desc = kSwDesc;
    setWindowTitle(s.SW_Title);
    Look::Set_Text(L_SW_Code, s.SW_Code);
    Look::Set_Text(L_SW_Desc, s.SW_Desc);
    // Must run before the two steps below, which both take their texts from the language table
    // through Lang.
    Load_Language();
    Reopen_Last_Configuration();
    Set_Lang();
}

void TFQuilloneFirmWare::Reopen_Last_Configuration() {
    ProgramState& s = State();
    // The name comes from the settings file: a name that is not one plain folder name opens
    // nothing, and is written back unchanged.
    const QString folder = s.Path_Projects + QLatin1Char('/') + s.Name_Project;
    // The name is tested first, so a name that fails is never looked up on the disk. Without a
    // folder Path_Project becomes empty while Name_Project keeps its value.
    const bool exists = Is_Plain_Folder_Name(s.Name_Project) && QDir(folder).exists();
    s.Path_Project = exists ? folder : QString();
    Show_Configuration_Labels();
}

// Fills both lines of the configuration box: row 11 and the name when one is open, otherwise rows
// 9 and 10. Call it after anything that changes the open configuration or the language.
void TFQuilloneFirmWare::Show_Configuration_Labels() {
    const bool open = Is_Project_Open();
    Look::Set_Text(L_Name_Conf, Lang(open ? 11 : 9));
    Look::Set_Text(L_Name_Conf_L2, open ? State().Name_Project : Lang(10));
}

// Brings the timer in line with the settings, at start-up and after the options dialog. Both
// switches must be on for it to run. A stopped timer starts with the interval it last had: one
// minute before the first check, two hours after it.
void TFQuilloneFirmWare::Arm_Timer_Update() {
    const ProgramState& s = State();
    if (!s.En_Internet || !s.En_Update)
        timerUpdate_->stop();
    else if (!timerUpdate_->isActive()) // a running countdown goes on with its interval
        timerUpdate_->start();
}

void TFQuilloneFirmWare::Lay_Out() {
    Look::Apply(this, kClientWidth, kClientHeight);
    setWindowIcon(Look::Program_Icon()); // the dialogs take it from their parent
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    L_SW_Code = Look::Make_Code_Label(this);
    L_SW_Desc = Look::Make_Desc_Label(this, 16, 42);
    L_Begin = Look::Make_Label(this, QStringLiteral("L_Begin"), 16, 84, true);
    Shape2 = makeShape(this, QStringLiteral("Shape2"), QRect(80, 70, 348, 36));
    L_Name_Conf = Look::Make_Label(this, QStringLiteral("L_Name_Conf"), 87, 75);
    L_Name_Conf_L2 = Look::Make_Label(this, QStringLiteral("L_Name_Conf_L2"), 87, 88);
    L_Step_1 = Look::Make_Label(this, QStringLiteral("L_Step_1"), 16, 128, true);
    L_Step_2 = Look::Make_Label(this, QStringLiteral("L_Step_2"), 16, 172, true);
    L_Step_3 = Look::Make_Label(this, QStringLiteral("L_Step_3"), 16, 216, true);
    // Step 4 reads a unit; steps 5 to 8 stay hidden.
    L_Step_4 = Look::Make_Label(this, QStringLiteral("L_Step_4"), 16, 260, true);
    for (int step = 5; step <= 8; ++step) {
        QLabel* label = Look::Make_Label(this, QStringLiteral("L_Step_%1").arg(step), 16, 260);
        label->hide();
        hiddenSteps_.append(label);
    }
    L_Varnholt = Look::Make_Label(this, QStringLiteral("L_Varnholt"), 565, 216, true);
    L_Varnholt->setCursor(Qt::PointingHandCursor);
    connect(L_Varnholt, &QLabel::linkActivated, this,
            [] { Open_Web_Address(Home_Page_Url(Vendor_Site())); });
    L_Varnholt->setTextFormat(Qt::RichText);
    L_Varnholt->setText(
        QStringLiteral("<a href=\"home\" style=\"color:#808080;text-decoration:none\">%1</a>")
            .arg(QUrl(Vendor_Site()).host()));
    L_Varnholt->adjustSize();
    // A long address moves left rather than running off the window.
    L_Varnholt->move(std::min(L_Varnholt->x(), kClientWidth - 10 - L_Varnholt->width()),
                     L_Varnholt->y());
    LL_Update = new QLabel(this);
    LL_Update->setObjectName(QStringLiteral("LL_Update"));
    LL_Update->move(208, 19);
    LL_Update->setTextFormat(Qt::RichText);
    connect(LL_Update, &QLabel::linkActivated, this,
            [](const QString& link) { Open_Web_Address(QUrl(link)); });
    LL_Update->hide();
    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(10, 295, 674, 1); // below the Step 4 row
    Shape1->setStyleSheet(QStringLiteral("background: #C0C0C0;"));

    const auto iconButton = [this](const QString& name, QStyle::StandardPixmap glyph, int left) {
        auto* button = new GlyphButton(this, name, style()->standardIcon(glyph), false);
        button->setGeometry(left, 8, 50, 50);
        button->setIconSize(QSize(32, 32));
        connect(button, &QPushButton::clicked, this, &TFQuilloneFirmWare::Btn_Click);
        return button;
    };
    Btn_Info = iconButton(QStringLiteral("Btn_Info"), QStyle::SP_MessageBoxInformation, 516);
    Btn_Opz = iconButton(QStringLiteral("Btn_Opz"), QStyle::SP_FileDialogDetailedView, 574);
    Btn_Close = iconButton(QStringLiteral("Btn_Close"), QStyle::SP_DialogCloseButton, 632);

    const auto stepButton = [this](const QString& name, QStyle::StandardPixmap glyph, int left,
                                   int top) {
        auto* button = new GlyphButton(this, name, style()->standardIcon(glyph));
        button->setGeometry(left, top, 170, 36);
        connect(button, &QPushButton::clicked, this, &TFQuilloneFirmWare::Btn_Click);
        return button;
    };
    Btn_New = stepButton(QStringLiteral("Btn_New"), QStyle::SP_FileIcon, 80, 112);
    Btn_Open = stepButton(QStringLiteral("Btn_Open"), QStyle::SP_DirOpenIcon, 258, 112);
    Btn_Prm_Gen = stepButton(QStringLiteral("Btn_Prm_Gen"), QStyle::SP_FileDialogListView, 80, 156);
    Btn_CreateBin = stepButton(QStringLiteral("Btn_CreateBin"), QStyle::SP_DriveNetIcon, 80, 200);
    Btn_CreateBinSer =
        stepButton(QStringLiteral("Btn_CreateBinSer"), QStyle::SP_DriveHDIcon, 258, 200);
    Btn_CreateBinSer->hide();
    Btn_Read_Device = stepButton(QStringLiteral("Btn_Read_Device"), QStyle::SP_ArrowDown, 80, 244);

    timerUpdate_ = new QTimer(this);
    timerUpdate_->setObjectName(QStringLiteral("Timer_Update"));
    timerUpdate_->setInterval(kFirstCheckMs);
    connect(timerUpdate_, &QTimer::timeout, this, &TFQuilloneFirmWare::Timer_UpdateTimer);

    connect(qApp, &QCoreApplication::aboutToQuit, this, &TFQuilloneFirmWare::Save_Setting_Reported);
}

void TFQuilloneFirmWare::Set_Lang() {
    const auto setText = [](QLabel* label, int row) {
        Look::Set_Text(label, Lang(row));
    };
    setText(L_Begin, 0);
    setText(L_Step_1, 1);
    setText(L_Step_2, 2);
    setText(L_Step_3, 3);
    setText(L_Step_4, 4);
    for (int i = 0; i < hiddenSteps_.size(); ++i)
        setText(hiddenSteps_[i], 5 + i);
    Btn_Info->setToolTip(Lang(12));
    Btn_Opz->setToolTip(Lang(13));
    Btn_Close->setToolTip(Lang(14));
    Btn_New->setText(Lang(15));
    Btn_Open->setText(Lang(16));
    Btn_CreateBin->setText(Lang(17));
    Btn_Prm_Gen->setText(Lang(20));
    Btn_CreateBinSer->setText(Lang(21));
    Btn_New->setToolTip(Lang(22));
    Btn_Open->setToolTip(Lang(23));
    Btn_Prm_Gen->setToolTip(Lang(24));
    Btn_CreateBin->setToolTip(Lang(25));
    Btn_CreateBinSer->setToolTip(Lang(26));
    Btn_Read_Device->setText(Lang(690));
    Btn_Read_Device->setToolTip(Lang(691));
}

void TFQuilloneFirmWare::Btn_Click() {
    const QObject* button = sender();
    if (button == Btn_New)
        return Create_New_Project();
    if (button == Btn_Open)
        return Open_Project();
    if (button == Btn_Close) {
        close();
        return;
    }
    if (button == Btn_Info) {
        FAbout->exec();
        return;
    }
    if (button == Btn_Opz)
        return Show_Options();
    if (!Is_Project_Open()) {
        Message::Error(this, Lang(18));
        return;
    }
    if (button == Btn_Prm_Gen) {
        FParGen->exec();
        Run_Guarded([this] { Check_Update_Type(); });
    } else if (button == Btn_CreateBin) {
        Update_Device(Form_Ethernet);
    } else if (button == Btn_CreateBinSer) {
        Update_Device(Form_Serial);
    } else if (button == Btn_Read_Device) {
        Read_Device();
    }
}

void TFQuilloneFirmWare::Read_Device() {
    if (FReadDevice->exec() != QDialog::Accepted)
        return;
    const UnitReading& reading = FReadDevice->Reading();
    FCompareUnit->Show_Reading(reading);
    FCompareUnit->exec();
    if (!FCompareUnit->Write_Requested())
        return;
    // The update dialog opens on the unit just read, to write the configuration alone.
    State().Update_Option = Operation_Configuration;
    if (!reading.target.port)
        State().Last_IP_Address = reading.target.address;
    Update_Device(reading.target.port ? Form_Serial : Form_Ethernet);
}

void TFQuilloneFirmWare::Show_Options() {
    if (FSoftOptions->exec() != QDialog::Accepted)
        return;
    // The timer is armed again even when saving fails, because the switches in memory may have
    // changed.
    Run_Guarded(&Save_Setting);
    Arm_Timer_Update();
}

// Only an accepted dialog changes the labels; after a cancel they still match the state.
void TFQuilloneFirmWare::Create_New_Project() {
    if (FNew_Project->exec() == QDialog::Accepted)
        Show_Configuration_Labels();
}

void TFQuilloneFirmWare::Open_Project() {
    if (FOpenConf->exec() != QDialog::Accepted)
        return;
    Open_Configuration(FOpenConf->Name_Conf());
    Show_Configuration_Labels();
}

// Reads the hardware type from the parameter file at each call, so a change made in the parameter
// dialog shows at once. Without a file it gives a fixed value. Loading may throw, so callers have
// to catch or guard.
int TFQuilloneFirmWare::Hard_Type() const {
    if (!Parameter_File_Exists())
        return kMainWindowHardwareWithoutFile;
    return ParameterFile::Load(Parameter_File_Path())
        .Integer(QStringLiteral("Select_Device"), Hardware_Old);
}

void TFQuilloneFirmWare::Check_Update_Type() {
    // Only Hardware_New hides the serial button; with any other value it is shown.
    Btn_CreateBinSer->setVisible(Hard_Type() != Hardware_New);
}

void TFQuilloneFirmWare::Update_Device(UpdateForm updateType) {
    // A parameter file that does not parse, or a bank file that cannot be written, ends here
    // with the error shown; the update dialog then does not open.
    if (!Run_Guarded(&Build_And_Save_Bank_Files))
        return;
    // One dialog serves both update buttons, so its form is set each time before it opens.
    FBoot->Set_Form_Type(updateType);
    FBoot->exec();
}

void TFQuilloneFirmWare::Timer_UpdateTimer() {
    // Stopped during the check, so that a slow check cannot meet a second tick of its own timer.
    timerUpdate_->stop();
    if (Version_Check_Running()) { // a manual check is under way: this tick is skipped
        // The interval is left alone, so a skipped first check is tried again after one minute and
        // not after two hours.
        timerUpdate_->start();
        return;
    }
    if (versionCheck_()) {
        // The label shows rich text, so the translated words are escaped. Both values go into a
        // single arg call, which keeps a percent sign in the address from being taken for a place
        // marker.
        Look::Set_Text(LL_Update, QStringLiteral("<a href=\"%1\">%2</a>")
                                      .arg(Download_Page_Url(Vendor_Site()).toString(),
                                           Lang(19).toHtmlEscaped()));
        LL_Update->show();
    } else {
        LL_Update->hide();
    }
    // Set after each check that ran, whatever it found; only the first call changes the value.
    timerUpdate_->setInterval(kLaterCheckMs);
    timerUpdate_->start();
}

void TFQuilloneFirmWare::Change_Language() {
    Set_Lang();
    Show_Configuration_Labels();
    FBoot->Set_Lang();
    FNew_Project->Set_Lang();
    FOpenConf->Set_Lang();
    FSoftOptions->Set_Lang();
    FParGen->Set_Lang();
    FReadDevice->Set_Lang();
    FCompareUnit->Set_Lang();
}

void TFQuilloneFirmWare::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A restore from the task bar is no new showing: the serial button keeps its state.
    if (event->spontaneous())
        return;
    // An exception must not pass out of a Qt event handler, so a parameter file that cannot be
    // read is caught here. The lambda takes a copy of the text, because the error object is gone
    // when the timer fires.
    try {
        Check_Update_Type();
    } catch (const QuillonError& error) {
        // The window is not on the screen yet: its message waits to be shown over it.
        QTimer::singleShot(0, this, [this, text = error.text()] { Message::Error(this, text); });
    }
}

void TFQuilloneFirmWare::Save_Setting_Reported() {
    if (settingsSaved_)
        return;
    // Set before saving, so a failed save is reported once and not tried again when aboutToQuit
    // follows closeEvent.
    settingsSaved_ = true;
    Run_Guarded(&Save_Setting); // a failure is shown and never blocks closing
}

void TFQuilloneFirmWare::closeEvent(QCloseEvent* event) {
    Save_Setting_Reported();
    event->accept();
}

} // namespace Quillon
