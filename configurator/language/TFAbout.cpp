/*
 * Builds a fixed-size dialog once, in the constructor, and refills its changing texts whenever the
 * program shows it. Lay_Out creates the child widgets and FormShow writes into them, so Lay_Out
 * has to run first. The address to open is worked out from the site at construction and kept in
 * homePage_. Clicks on the picture and on the link text both come in through eventFilter and end
 * in Label4Click, while the OK button closes the dialog with accept.
 */
#include "language/TFAbout.h"
#include "shell/WebLinks.h"

#include "language/VersionCheck.h"
#include "shell/ProgramState.h"
#include "shell/WindowLook.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>

namespace Quillon {

namespace {

constexpr int kClientWidth = 406;
constexpr int kClientHeight = 148;
constexpr int kLogoSize = 81;
// The value has no alpha byte; QColor built from a QRgb ignores alpha and gives an opaque colour.
constexpr QRgb kDarkGrey = 0x333333; // RGB 51, 51, 51
constexpr int kTextLeft = 104;
constexpr int kValueLeft = 204;

// The program's logo: a gateway between two networks, drawn at any size.
QPixmap drawLogo(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on an 81-unit grid. A size of 162 gives a factor of 2, so the
    // frame from 2 to 79 lands on 4 to 158. The divisor is a double because integer division would
    // give 0 for sizes under 81.
    p.scale(size / 81.0, size / 81.0);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2, 2, 77, 77), 12, 12);
    p.fillPath(frame, QColor(52, 86, 128));
    p.setPen(QPen(QColor(248, 247, 237), 3));
    // Drawn before the circles and the box so that they cover its ends and middle; only the
    // stretches from about 23 to 29 and 52 to 58 stay visible.
    p.drawLine(QPointF(14, 40.5), QPointF(67, 40.5));
    p.setBrush(QColor(232, 160, 48));
    p.setPen(QPen(QColor(248, 247, 237), 2));
    p.drawEllipse(QPointF(16, 40.5), 7, 7);
    p.drawEllipse(QPointF(65, 40.5), 7, 7);
    p.setBrush(QColor(248, 247, 237));
    p.drawRoundedRect(QRectF(29, 27, 23, 27), 4, 4);
    QFont font = Look::Base_Font();
    // A pixel size follows the painter's scale, so the letter keeps its proportion to the box
    // around it.
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(52, 86, 128));
    p.drawText(QRectF(29, 27, 23, 27), Qt::AlignCenter, QStringLiteral("Q"));
    return pixmap;
}

} // namespace

TFAbout::TFAbout(QWidget* parent, const QString& site)
    : QDialog(parent), homePage_(Home_Page_Url(site)) {
    setObjectName(QStringLiteral("FAbout"));
    Lay_Out(site);
    FormShow();
}

void TFAbout::Lay_Out(const QString& site) {
    Look::Apply(this, kClientWidth, kClientHeight);
    setWindowTitle(QStringLiteral("About..."));
    // The palette is copied, changed and set back; child widgets without a text colour of their
    // own inherit this one.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(kDarkGrey));
    setPalette(palette);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, kLogoSize, kLogoSize);
    Image1->setPixmap(drawLogo(kLogoSize));
    Image1->setScaledContents(true);

    Btn_OK = new GlyphButton(this, QStringLiteral("Btn_OK"), QIcon(), false);
    Btn_OK->setGeometry(8, 110, kLogoSize, 27);
    Btn_OK->setText(QStringLiteral("OK"));
    // Enter presses the default button, so the keyboard closes the box too.
    Btn_OK->setDefault(true);
    connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);

    L_Title = Look::Make_Plain_Label(this, QStringLiteral("L_Title"), kTextLeft, 8);
    QFont heading = Look::Base_Font();
    heading.setPixelSize(13);
    heading.setBold(true);
    L_Title->setFont(heading);
    Look::Set_Text(L_Title, QStringLiteral("Software Quillon "));
    L_SW_Desc = Look::Make_Plain_Label(this, QStringLiteral("L_SW_Desc"), kTextLeft, 30);
    L_Code_Caption = Look::Make_Plain_Label(this, QStringLiteral("L_Code_Caption"), kTextLeft, 54);
    L_SW_Code = Look::Make_Plain_Label(this, QStringLiteral("L_SW_Code"), kValueLeft, 54);
    L_Version_Caption =
        Look::Make_Plain_Label(this, QStringLiteral("L_Version_Caption"), kTextLeft, 70);
    L_Version = Look::Make_Plain_Label(this, QStringLiteral("L_Version"), kValueLeft, 70);
    L_Doc_Caption = Look::Make_Plain_Label(this, QStringLiteral("L_Doc_Caption"), kTextLeft, 86);
    L_Doc_Code = Look::Make_Plain_Label(this, QStringLiteral("L_Doc_Code"), kValueLeft, 86);
    Look::Set_Text(L_Code_Caption, QStringLiteral("Software Code : "));
    Look::Set_Text(L_Version_Caption, QStringLiteral("Version :"));
    Look::Set_Text(L_Doc_Caption, QStringLiteral("Document Code :"));

    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    QFont link = Look::Base_Font();
    link.setUnderline(true);
    Label4->setFont(link);
    QPalette linkPalette = Label4->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(linkPalette);
    Label4->setText(QUrl(site).host().isEmpty() ? site : QUrl(site).host());
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label4->setGeometry(kTextLeft, 118, kClientWidth - kTextLeft - 10, 18);

    // QLabel has no clicked signal, so both labels send their events through this dialog's
    // eventFilter.
    for (QLabel* clickable : {Label4, Image1}) {
        clickable->setCursor(Qt::PointingHandCursor);
        clickable->installEventFilter(this);
    }
}

void TFAbout::FormShow() {
    Look::Set_Client_Size(this, kClientWidth, kClientHeight);
    Look::Set_Text(L_SW_Desc, kSwDesc);
    Look::Set_Text(L_SW_Code, kSwCode);
    Look::Set_Text(L_Version, kSwVersion);
    Look::Set_Text(L_Doc_Code, kDocCode);
}

void TFAbout::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; skipping them leaves the box where the user moved it.
    if (!event->spontaneous()) {
        FormShow();
        Look::Centre_On_Screen(this);
    }
    QDialog::showEvent(event);
}

bool TFAbout::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, since only mouse events may be read as QMouseEvent.
    // Acting on the left button's release and returning true keeps the label from handling the
    // event as well.
    if ((watched == Label4 || watched == Image1) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label4Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFAbout::Label4Click() {
    Open_Web_Address(homePage_);
}

} // namespace Quillon
