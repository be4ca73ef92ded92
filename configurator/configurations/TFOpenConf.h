#pragma once

#include "shell/TitledDialog.h"

#include <QStringList>

class QLabel;
class QListWidget;

namespace Quillon {

// The Open Configuration dialog: lists the configuration folders; OK hands back the chosen name.
// The user may resize it; the list follows.
class TFOpenConf : public TitledDialog {
    Q_OBJECT
public:
    explicit TFOpenConf(QWidget* parent = nullptr);

    // Applies rows 200 to 207 of the language table.
    void Set_Lang() override;
    // The name that OK opens; empty when the list was empty.
    QString Name_Conf() const { return nameConf_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ListBox1Click();

    QLabel* Label1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QString nameConf_;
};

} // namespace Quillon
