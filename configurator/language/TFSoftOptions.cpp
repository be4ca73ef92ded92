/*
 * Runs a three-page options dialog that edits working copies of the settings and writes them to
 * State() when OK is pressed. The constructor lays out the widgets and then labels them; each show
 * by the program goes through FormShow, which reloads the working values and the language list.
 * The language page maps a list of files onto a fixed grid of slots: Show_Page and the slot number
 * together give the list position, both when drawing and when a slot is clicked. A language takes
 * effect as soon as the user confirms it, whereas the ticks wait for OK. The connection page runs
 * the version check through a replaceable function and shows the outcome in a label.
 */
#include "language/TFSoftOptions.h"
#include "shell/WebLinks.h"

#include "language/LangTable.h"
#include "language/LanguageList.h"
#include "language/VersionCheck.h"
#include "shell/Files.h"
#include "shell/MessageSeam.h"
#include "shell/ProgramState.h"
#include "shell/QuillonError.h"
#include "shell/WindowLook.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>

namespace Quillon {

namespace {

constexpr int kClientWidth = 509;
constexpr int kClientHeight = 373;
constexpr int kFlagSize = 48;
// Flag pictures larger than this are not read; a real one is a few kilobytes.
constexpr qint64 kMaxFlagFileBytes = 4 * 1024 * 1024;
constexpr int kSlotRows = 3;
// One left edge per column. With two columns of three rows the grid holds up to 6 slots; more
// slots per page would index past this array.
constexpr int kSlotLeft[] = {24, 264};
constexpr int kSlotTop = 34;
constexpr int kSlotPitch = 56;

// A flag picture drawn transparently: its bottom-left pixel's colour is the background.
QPixmap loadFlag(const QString& path) {
    QImage image;
    QByteArray bytes;
    try {
        // An empty path gives empty bytes, which fail to load below, so a language without a flag
        // path ends in the same null pixmap as an unreadable picture.
        bytes = path.isEmpty() ? QByteArray() : Read_Input_File(path, kMaxFlagFileBytes);
    } catch (const QuillonError&) {
        return {}; // no regular file: no flag
    }
    if (!image.loadFromData(bytes))
        return {};
    // The longer side becomes 48 and the shape is kept: a 96 by 64 picture becomes 48 by 32.
    image = image.scaled(kFlagSize, kFlagSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
    QPixmap pixmap = QPixmap::fromImage(image);
    // The background colour is read after scaling, at (0, 31) for a 48 by 32 picture. Only pixels
    // of exactly that colour become transparent.
    pixmap.setMask(pixmap.createMaskFromColor(QColor(image.pixel(0, image.height() - 1))));
    return pixmap;
}

// Only the position is set here, because the width depends on the translated text; Set_Lang fits
// the size once the text is in.
QCheckBox* makeCheckBox(QWidget* parent, const QString& name, int left, int top) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    box->move(left, top);
    return box;
}

QPushButton* makeButton(QWidget* parent, const QString& name, QStyle::StandardPixmap glyph,
                        const QRect& geometry) {
    auto* button = new GlyphButton(parent, name, parent->style()->standardIcon(glyph));
    button->setGeometry(geometry);
    button->setIconSize(QSize(16, 16));
    return button;
}

} // namespace

// The lambda picks the Check_Version overload without arguments, which asks the vendor's site.
// Lay_Out must come before Set_Lang, which writes into the widgets. Called from a constructor, the
// virtual Set_Lang runs this class's version even if a subclass overrides it.
TFSoftOptions::TFSoftOptions(QWidget* parent)
    : TitledDialog(parent, QStringLiteral("FSoftOptions"), kClientWidth, kClientHeight),
      versionCheck_([] { return Check_Version(); }) {
    Lay_Out();
    Set_Lang();
}

void TFSoftOptions::Lay_Out() {
    PC_Options = new QTabWidget(this);
    PC_Options->setObjectName(QStringLiteral("PC_Options"));
    PC_Options->setGeometry(4, Look::kTitlePanelHeight, kClientWidth - 8,
                            kClientHeight - Look::kTitlePanelHeight - Look::kButtonPanelHeight);
    // Set_Lang addresses the tabs by index 0, 1 and 2, so this order must match it. These calls
    // also assign the page pointers that the loop below uses. The titles stay empty until
    // Set_Lang.
    PC_Options->addTab(Lay_Out_Language_Page(), QString());
    PC_Options->addTab(Lay_Out_Connection_Page(), QString());
    PC_Options->addTab(Lay_Out_Settings_Page(), QString());
    for (QWidget* page : {TS_Language, TS_Con_Options, TS_Soft_Settings})
        page->setAutoFillBackground(true); // the shared background, not the style's pane colour

    // Btn_OK and Btn_Cancel are inherited members, and they are used only after this call.
    Make_Button_Panel();
    Btn_OK->setDefault(true);
    connect(Btn_OK, &QPushButton::clicked, this, &TFSoftOptions::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* TFSoftOptions::Lay_Out_Language_Page() {
    // Created without a parent; addTab in Lay_Out hands the page to the tab widget, which then
    // owns it and its children.
    TS_Language = new QWidget;
    TS_Language->setObjectName(QStringLiteral("TS_Language"));
    L_Sel_Lang = Look::Make_Label(TS_Language, QStringLiteral("L_Sel_Lang"), 12, 10, true);

    for (int slot = 1; slot <= kLangSlotsPerPage; ++slot) {
        // Slots count from 1 and fill the left column first. Slot 5 gives column 4 / 3 = 1, so
        // left is 264, and row 4 % 3 = 1, so top is 34 + 56 = 90.
        const int left = kSlotLeft[(slot - 1) / kSlotRows];
        const int top = kSlotTop + kSlotPitch * ((slot - 1) % kSlotRows);
        auto* image = new QLabel(TS_Language);
        image->setObjectName(QStringLiteral("I_L%1").arg(slot));
        image->setGeometry(left, top, kFlagSize, kFlagSize);
        image->setAlignment(Qt::AlignCenter);
        QLabel* name =
            Look::Make_Label(TS_Language, QStringLiteral("L_L%1").arg(slot), left + 58, top + 16);
        for (QLabel* control : {image, name}) {
            // The picture and the name carry the same slot number, which is how eventFilter tells
            // which language was clicked, whichever of the two was hit.
            control->setProperty("slot", slot);
            control->setCursor(Qt::PointingHandCursor);
            control->installEventFilter(this);
        }
        // Appending in slot order keeps slot n at index n - 1 of both lists, as Show_Slot and
        // Update_Lang_Page expect.
        flagImages_.append(image);
        nameLabels_.append(name);
    }

    Btn_Prev = makeButton(TS_Language, QStringLiteral("Btn_Prev"), QStyle::SP_ArrowLeft,
                          QRect(12, 204, 90, 26));
    Btn_Next = makeButton(TS_Language, QStringLiteral("Btn_Next"), QStyle::SP_ArrowRight,
                          QRect(397, 204, 90, 26));
    L_Page_Lang = Look::Make_Label(TS_Language, QStringLiteral("L_Page_Lang"), 0, 0);
    L_Page_Lang->setGeometry(110, 208, 280, 18);
    L_Page_Lang->setAlignment(Qt::AlignCenter);
    // Both buttons share one handler, which tells them apart by sender().
    connect(Btn_Prev, &QPushButton::clicked, this, &TFSoftOptions::Btn_NextClick);
    connect(Btn_Next, &QPushButton::clicked, this, &TFSoftOptions::Btn_NextClick);
    return TS_Language;
}

QWidget* TFSoftOptions::Lay_Out_Connection_Page() {
    TS_Con_Options = new QWidget;
    TS_Con_Options->setObjectName(QStringLiteral("TS_Con_Options"));
    CB_En_Con = makeCheckBox(TS_Con_Options, QStringLiteral("CB_En_Con"), 16, 16);
    CB_Update = makeCheckBox(TS_Con_Options, QStringLiteral("CB_Update"), 40, 42);
    Btn_Check_Update = makeButton(TS_Con_Options, QStringLiteral("Btn_Check_Update"),
                                  QStyle::SP_BrowserReload, QRect(16, 80, 230, 28));
    LL_Check_Update = new QLabel(TS_Con_Options);
    LL_Check_Update->setObjectName(QStringLiteral("LL_Check_Update"));
    LL_Check_Update->move(16, 118);
    // With external links off, the label emits linkActivated instead of opening the address
    // itself, so the click reaches LL_Check_UpdateLinkClick.
    LL_Check_Update->setOpenExternalLinks(false);
    LL_Check_Update->hide();
    // The clicked signal reports user clicks only, not setChecked calls, which is why FormShow
    // calls Update_CheckBox itself.
    for (QCheckBox* box : {CB_En_Con, CB_Update})
        connect(box, &QCheckBox::clicked, this, &TFSoftOptions::CB_En_ConClick);
    connect(Btn_Check_Update, &QPushButton::clicked, this, &TFSoftOptions::Btn_Check_UpdateClick);
    connect(LL_Check_Update, &QLabel::linkActivated, this,
            &TFSoftOptions::LL_Check_UpdateLinkClick);
    return TS_Con_Options;
}

QWidget* TFSoftOptions::Lay_Out_Settings_Page() {
    TS_Soft_Settings = new QWidget;
    TS_Soft_Settings->setObjectName(QStringLiteral("TS_Soft_Settings"));
    CB_Soft_Set_Jump_Table =
        makeCheckBox(TS_Soft_Settings, QStringLiteral("CB_Soft_Set_Jump_Table"), 16, 16);
    CB_DoubleClick_Auto_Size =
        makeCheckBox(TS_Soft_Settings, QStringLiteral("CB_DoubleClick_Auto_Size"), 16, 42);
    for (QCheckBox* box : {CB_Soft_Set_Jump_Table, CB_DoubleClick_Auto_Size})
        connect(box, &QCheckBox::clicked, this, &TFSoftOptions::CB_En_ConClick);
    return TS_Soft_Settings;
}

// Texts that depend on the page or the chosen language, L_Sel_Lang and L_Page_Lang, are not set
// here; Update_Lang_Page and LangClick write them.
void TFSoftOptions::Set_Lang() {
    setWindowTitle(Lang(300));
    Look::Set_Text(L_SW_Desc, Lang(301));
    PC_Options->setTabText(0, Lang(302));
    PC_Options->setTabText(1, Lang(303));
    PC_Options->setTabText(2, Lang(319));
    Btn_Prev->setText(Lang(307));
    Btn_Next->setText(Lang(308));
    CB_En_Con->setText(Lang(309));
    CB_Update->setText(Lang(310));
    Btn_Check_Update->setText(Lang(311));
    Btn_OK->setText(Lang(312));
    Btn_Cancel->setText(Lang(313));
    CB_Soft_Set_Jump_Table->setText(Lang(320));
    CB_DoubleClick_Auto_Size->setText(Lang(321));
    // Translations differ in length, and these boxes are in no layout that would resize them.
    for (QCheckBox* box : {CB_En_Con, CB_Update, CB_Soft_Set_Jump_Table, CB_DoubleClick_Auto_Size})
        box->adjustSize();
}

void TFSoftOptions::showEvent(QShowEvent* event) {
    // Running FormShow when the window system restores the dialog would overwrite ticks the user
    // has not yet confirmed with OK.
    if (!event->spontaneous()) {
        FormShow();
        Look::Centre_On_Screen(this);
    }
    QDialog::showEvent(event);
}

void TFSoftOptions::FormShow() {
    const ProgramState& s = State();
    // Set before Create_Lang_List, because drawing the page already shows this name.
    languageInUse_ = s.Name_Language;
    Create_Lang_List();
    // The result of a check from an earlier showing is not carried over.
    LL_Check_Update->hide();
    PC_Options->setCurrentWidget(TS_Language);
    CB_En_Con->setChecked(s.En_Internet);
    CB_Update->setChecked(s.En_Update);
    CB_Soft_Set_Jump_Table->setChecked(s.En_Jump_Field_Tables);
    CB_DoubleClick_Auto_Size->setChecked(s.En_Double_Click_Auto_Size);
    Update_CheckBox();
}

void TFSoftOptions::Create_Lang_List() {
    SL_Languages = List_Language_Files(State().Path_Language);
    // The folder is listed again on each call and may hold fewer files than before, so an old page
    // number could lie past the end.
    Show_Page = 1;
    Update_Lang_Page(Show_Page);
}

// Draws the page but does not store its number. Show_Page must hold the same value, because
// LangClick works out the clicked language from it.
void TFSoftOptions::Update_Lang_Page(int Num_Page) {
    const int pages = Lang_Page_Count(static_cast<int>(SL_Languages.size()));
    Look::Set_Text(L_Sel_Lang, Selected_Language_Text(languageInUse_));
    L_Page_Lang->setText(Page_Label_Text(Num_Page, pages));
    // On page 1 of 1 both buttons are hidden.
    Btn_Prev->setVisible(Num_Page != 1);
    Btn_Next->setVisible(Num_Page != pages);

    // A last page may be only partly filled. Its unused slots are hidden, which also keeps them
    // from receiving clicks.
    const int inUse = Lang_Slots_In_Use(static_cast<int>(SL_Languages.size()), Num_Page);
    for (int slot = 1; slot <= kLangSlotsPerPage; ++slot) {
        if (slot <= inUse) {
            Show_Slot(slot, Language_Name(SL_Languages.at(Lang_List_Position(Num_Page, slot))));
        } else {
            flagImages_[slot - 1]->hide();
            nameLabels_[slot - 1]->hide();
        }
    }
}

void TFSoftOptions::Show_Slot(int slot, const QString& language) {
    QLabel* name = nameLabels_[slot - 1];
    Look::Set_Text(name, language);
    name->show();
    QLabel* image = flagImages_[slot - 1];
    const QPixmap flag = loadFlag(Flag_Path(State().Path_Language, language));
    image->setPixmap(flag);
    // Without a usable flag only the picture disappears; the name stays visible and can still be
    // clicked.
    image->setVisible(!flag.isNull());
}

void TFSoftOptions::Btn_NextClick() {
    const int pages = Lang_Page_Count(static_cast<int>(SL_Languages.size()));
    // The limits hold Show_Page between 1 and the page count: on page 2 of 2, Next changes nothing
    // and the same page is drawn again.
    if (sender() == Btn_Next && Show_Page < pages)
        ++Show_Page;
    else if (sender() == Btn_Prev && Show_Page > 1)
        --Show_Page;
    Update_Lang_Page(Show_Page);
}

bool TFSoftOptions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // An object without a "slot" property returns an invalid QVariant, and its event goes on
        // to the base class.
        const QVariant slot = watched->property("slot");
        if (slot.isValid()) {
            LangClick(slot.toInt());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFSoftOptions::LangClick(int slot) {
    const int position = Lang_List_Position(Show_Page, slot);
    // Guards the list access below in case a slot has no entry behind it.
    if (position < 0 || position >= SL_Languages.size())
        return;
    const QString chosen = Language_Name(SL_Languages.at(position));
    // Refusing leaves the table, the working name and the labels as they were.
    if (!Message::Question(this, Change_Language_Question(languageInUse_, chosen)))
        return;
    // The table is loaded before languageChanged goes out, so that receivers read the new texts.
    // In this class the chosen name reaches State() only in Btn_OKClick.
    languageInUse_ = chosen;
    Load_Language_Keeping_Name(chosen);
    emit languageChanged();
    Look::Set_Text(L_Sel_Lang, Selected_Language_Text(chosen));
    L_Page_Lang->setText(
        Page_Label_Text(Show_Page, Lang_Page_Count(static_cast<int>(SL_Languages.size()))));
}

void TFSoftOptions::CB_En_ConClick() {
    Update_CheckBox();
}

void TFSoftOptions::Update_CheckBox() {
    CB_Update->setEnabled(CB_En_Con->isChecked());
    // Both ticks are tested because CB_Update keeps its tick while disabled: with the internet
    // option off and the update option still ticked, the button must stay off.
    Btn_Check_Update->setEnabled(CB_En_Con->isChecked() && CB_Update->isChecked());
}

void TFSoftOptions::Btn_Check_UpdateClick() {
    // The check blocks until it finishes. Override cursors form a stack, so this call needs
    // exactly one matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool newer = versionCheck_();
    QApplication::restoreOverrideCursor();
    if (newer) {
        // Rich text makes the anchor a link, and the translation is escaped so that "&" or "<" in
        // it stays text. Passing both values in one arg call keeps percent codes in the encoded
        // address from being taken as place markers.
        LL_Check_Update->setTextFormat(Qt::RichText);
        LL_Check_Update->setText(
            QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(Download_Page_Url(Vendor_Site()).toString(QUrl::FullyEncoded),
                     Lang(314).toHtmlEscaped()));
        LL_Check_Update->setCursor(Qt::PointingHandCursor);
    } else {
        // Also reached when the default check fails, since that returns false for every failure.
        // Plain text shows the translation literally, whatever characters it holds.
        LL_Check_Update->setTextFormat(Qt::PlainText);
        LL_Check_Update->setText(Lang(315));
        LL_Check_Update->unsetCursor();
    }
    LL_Check_Update->adjustSize();
    LL_Check_Update->show();
}

void TFSoftOptions::LL_Check_UpdateLinkClick(const QString& link) {
    Open_Web_Address(QUrl(link));
}

void TFSoftOptions::Btn_OKClick() {
    // Values are stored before accept, so whoever waits for the dialog finds State() up to date.
    // The update tick is saved even while its box is disabled, so it is still there when the
    // internet option is turned on again.
    ProgramState& s = State();
    s.Name_Language = languageInUse_;
    s.En_Internet = CB_En_Con->isChecked();
    s.En_Update = CB_Update->isChecked();
    s.En_Jump_Field_Tables = CB_Soft_Set_Jump_Table->isChecked();
    s.En_Double_Click_Auto_Size = CB_DoubleClick_Auto_Size->isChecked();
    accept();
}

} // namespace Quillon
