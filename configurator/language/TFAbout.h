#pragma once

#include "language/VersionCheck.h"
#include <QUrl>

#include <QDialog>

class QLabel;
class QPushButton;

namespace Quillon {

// The about box: the software's identity and a link to the vendor's home page. It takes no
// texts from the language table.
class TFAbout : public QDialog {
    Q_OBJECT
public:
    // `site` is the vendor's web site the link and the logo lead to.
    explicit TFAbout(QWidget* parent = nullptr, const QString& site = Vendor_Site());

    // Puts the description, the software code, the version and the document code in place.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Lay_Out(const QString& site);
    void Label4Click();

    QUrl homePage_;

    QLabel* Image1 = nullptr;
    QPushButton* Btn_OK = nullptr;
    QLabel* L_Title = nullptr;
    QLabel* L_SW_Desc = nullptr;
    QLabel* L_Code_Caption = nullptr;
    QLabel* L_SW_Code = nullptr;
    QLabel* L_Version_Caption = nullptr;
    QLabel* L_Version = nullptr;
    QLabel* L_Doc_Caption = nullptr;
    QLabel* L_Doc_Code = nullptr;
    QLabel* Label4 = nullptr;
};

} // namespace Quillon
