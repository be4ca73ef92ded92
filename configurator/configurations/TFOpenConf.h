#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace Quillon {

// The Open Configuration dialog: lists the configuration folders; OK hands back the chosen name.
// The user may resize it; the list follows.
class TFOpenConf : public QDialog {
    Q_OBJECT
public:
    explicit TFOpenConf(QWidget* parent = nullptr);

    // Applies rows 200 to 207 of the language table.
    void Set_Lang();
    // The name that OK opens; empty when the list was empty.
    QString Name_Conf() const { return nameConf_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ListBox1Click();

    QLabel* L_SW_Code = nullptr;
    QLabel* L_SW_Desc = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QWidget* P_Button = nullptr;
    QPushButton* Btn_OK = nullptr;
    QPushButton* Btn_Cancel = nullptr;
    QWidget* P_Title = nullptr;
    QString nameConf_;
};

} // namespace Quillon
