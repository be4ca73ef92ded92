/*
 * Gives windows, labels and buttons one appearance. Apply sets a window's colours, font and size,
 * and the label makers build on each other: a plain label gains grey and the base font, and the
 * heading then replaces that font with a larger one. Labels start without text and are sized when
 * Set_Text fills them.
 */
#include "shell/WindowLook.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace Quillon::Look {

QFont Base_Font() {
    QFont font(QStringLiteral("Verdana"));
    font.setStyleHint(QFont::SansSerif);
    // Without Verdana the font gets a list of families, which Qt tries in order; the style hint
    // guides the choice if none is present.
    if (!QFontDatabase::families().contains(QStringLiteral("Verdana")))
        font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"),
                          QStringLiteral("Liberation Sans")});
    font.setPointSize(8);
    return font;
}

void Set_Client_Size(QWidget* window, int clientWidth, int clientHeight) {
    window->setFixedSize(clientWidth, clientHeight);
}

void Apply(QWidget* window, int clientWidth, int clientHeight, bool resizable) {
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    // The constant holds no alpha bits; QColor built from a QRgb ignores alpha and is opaque.
    palette.setColor(QPalette::Window, QColor(kBackground));
    window->setPalette(palette);
    window->setFont(Base_Font());
    if (resizable) {
        window->resize(clientWidth, clientHeight);
    } else {
        Set_Client_Size(window, clientWidth, clientHeight);
        // Changing the flags hides a window that is already visible, so Apply belongs before
        // show(). The resizable case keeps the flags the window came with.
        window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint);
    }
}

QIcon Program_Icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quillon-configurator-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

void Centre_On_Screen(QWidget* window) {
    // A window without a screen falls back to the primary one; with no screen at all it stays
    // where it is.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes the title bar and borders, and move() also places the frame's corner, so
    // the whole window is centred in the area that panels leave free.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

QLabel* Make_Plain_Label(QWidget* parent, const QString& objectName, int left, int top) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    // Texts come from language files and folder names: shown as they are, never as HTML.
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    return label;
}

void Set_Text(QLabel* label, const QString& text) {
    label->setText(text);
    // A label outside a layout does not grow by itself, so a longer text would be cut off without
    // this.
    label->adjustSize();
}

QLabel* Make_Label(QWidget* parent, const QString& objectName, int left, int top, bool bold) {
    QLabel* label = Make_Plain_Label(parent, objectName, left, top);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(kGrey));
    label->setPalette(palette);
    QFont font = Base_Font();
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QLabel* Make_Code_Label(QWidget* parent, const QString& objectName) {
    QLabel* label = Make_Label(parent, objectName, 16, 8);
    QFont font = Base_Font();
    // A pixel size replaces the 8 points of the base font, so the heading keeps its height in the
    // fixed title panel whatever the font resolution.
    font.setPixelSize(32);
    label->setFont(font);
    return label;
}

QLabel* Make_Desc_Label(QWidget* parent, int left, int top, const QString& objectName) {
    return Make_Label(parent, objectName, left, top, true);
}

} // namespace Quillon::Look

namespace Quillon {

GlyphButton::GlyphButton(QWidget* parent, const QString& objectName, const QIcon& icon,
                         bool captionLeft)
    : QPushButton(parent) {
    setObjectName(objectName);
    setIcon(icon);
    setIconSize(QSize(24, 24));
    setCursor(Qt::PointingHandCursor);
    // The only placeholder, %1, takes the left alignment or nothing; without it the caption stays
    // centred.
    setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid #C8C6B8; border-radius: 3px;"
                       " background: #F8F7ED; color: #505050; padding: 2px 6px; %1 }"
                       "QPushButton:hover { background: #E3EEF9; border-color: #7DA2CE; }"
                       "QPushButton:pressed { background: #C4DDF6; border-color: #3B6EA5; }"
                       "QPushButton:disabled { color: #A8A8A8; border-color: #DDDBD0; }")
            .arg(captionLeft ? QStringLiteral("text-align: left;") : QString()));
}

} // namespace Quillon
