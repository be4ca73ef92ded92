#pragma once

#include <QPushButton>
#include <QString>

class QIcon;
class QLabel;
class QWidget;

namespace Quillon::Look {

// The colours and font every window of the configurator shares.
inline constexpr QRgb kBackground = 0xF8F7ED; // RGB 248, 247, 237
inline constexpr QRgb kGrey = 0x808080;

// Verdana 8 point, or the nearest font present.
QFont Base_Font();

// Gives a window the shared look: background, font, a fixed client size and a title bar with
// only a close box. Set `resizable` for the one window the user may resize.
void Apply(QWidget* window, int clientWidth, int clientHeight, bool resizable = false);

// Sets a fixed client size (a window's size changes after creation, as in the parameter dialog).
void Set_Client_Size(QWidget* window, int clientWidth, int clientHeight);

// The program's icon in every size it is drawn in (the resource quillon_icons).
QIcon Program_Icon();

// Places the window in the middle of its screen.
void Centre_On_Screen(QWidget* window);

// The large grey heading showing the software code, at 16, 8.
QLabel* Make_Code_Label(QWidget* parent, const QString& objectName = QStringLiteral("L_SW_Code"));
// The bold grey subtitle under the heading.
QLabel* Make_Desc_Label(QWidget* parent, int left, int top,
                        const QString& objectName = QStringLiteral("L_SW_Desc"));
// A grey label, bold when asked, at a position; it grows with its text.
QLabel* Make_Label(QWidget* parent, const QString& objectName, int left, int top,
                   bool bold = false);
// A label in the window's own text colour at a position; it shows its text as plain text.
QLabel* Make_Plain_Label(QWidget* parent, const QString& objectName, int left, int top);
// Sets a label's text and fits the label to it.
void Set_Text(QLabel* label, const QString& text);

// The heights of a dialog's title panel P_Title and bottom panel P_Button (TitledDialog).
inline constexpr int kTitlePanelHeight = 69;
inline constexpr int kButtonPanelHeight = 40;

} // namespace Quillon::Look

namespace Quillon {

// A flat button with a glyph that changes colour when the mouse rests on it and when pressed;
// disabled, its caption greys as its glyph does.
class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    GlyphButton(QWidget* parent, const QString& objectName, const QIcon& icon,
                bool captionLeft = true);
};

} // namespace Quillon
