/*
 * Each new opening reads the configuration names afresh and selects the current one, or the first
 * if that is not in the list. From then on nameConf_ follows the selected row, and Name_Conf hands
 * it out once OK or a double click has accepted the dialog. The dialog only picks a name; nothing
 * here opens a configuration.
 */
#include "configurations/TFOpenConf.h"

#include "configurations/ConfigurationFolders.h"
#include "language/LangTable.h"
#include "shell/WindowLook.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

namespace Quillon {

namespace {
constexpr int kClientWidth = 377;
constexpr int kClientHeight = 351;
constexpr int kListTop = 96;
constexpr int kMargin = 16;
} // namespace

TFOpenConf::TFOpenConf(QWidget* parent)
    : TitledDialog(parent, QStringLiteral("FOpenConf"), kClientWidth, kClientHeight, true) {
    setMinimumSize(kClientWidth, 200);
    Label1 = Look::Make_Label(this, QStringLiteral("Label1"), kMargin, 76);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    Make_Button_Panel();
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TFOpenConf::ListBox1Click);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    Set_Lang();
}

void TFOpenConf::Set_Lang() {
    setWindowTitle(Lang(200));
    Look::Set_Text(L_SW_Desc, Lang(201));
    Look::Set_Text(Label1, Lang(202));
    Btn_OK->setText(Lang(203));
    Btn_Cancel->setText(Lang(204));
    ListBox1->setToolTip(Lang(205));
    Btn_OK->setToolTip(Lang(206));
    Btn_Cancel->setToolTip(Lang(207));
}

void TFOpenConf::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        Look::Centre_On_Screen(this);
    QDialog::showEvent(event);
    // A restore from the task bar is no new opening: it keeps the selection.
    if (event->spontaneous())
        return;
    const QStringList names = Load_Existing_Configuration();
    ListBox1->clear();
    ListBox1->addItems(names);
    // A negative index means the current name is not in the list, and row 0 takes its place. With
    // no names at all the index stays negative and nameConf_ becomes empty, so no name survives
    // from an earlier opening.
    int index = Search_Open_Conf(names, Current_Configuration_Name());
    if (index < 0 && !names.isEmpty())
        index = 0;
    nameConf_ = index >= 0 ? names[index] : QString();
    if (index >= 0)
        ListBox1->setCurrentRow(index);
}

void TFOpenConf::ListBox1Click() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    // An empty selection leaves nameConf_ as it was.
    if (!selected.isEmpty())
        nameConf_ = selected.first()->text();
}

void TFOpenConf::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    P_Title->resize(width(), P_Title->height());
    P_Button->setGeometry(0, height() - Look::kButtonPanelHeight, width(),
                          Look::kButtonPanelHeight);
    const int buttonsWidth = Btn_Cancel->geometry().right() - Btn_OK->x();
    const int left = (width() - buttonsWidth) / 2;
    // Cancel moves first because its new place is worked out from the old x of OK. With OK at 100,
    // Cancel at 200 and left at 120, Cancel goes to 220 and OK to 120, so the distance of 100
    // stays.
    Btn_Cancel->move(left + Btn_Cancel->x() - Btn_OK->x(), Btn_Cancel->y());
    Btn_OK->move(left, Btn_OK->y());
    ListBox1->setGeometry(kMargin, kListTop, width() - 2 * kMargin,
                          height() - kListTop - Look::kButtonPanelHeight - 4);
}

} // namespace Quillon
