#include "app/TFCompareUnit.h"

#include "app/ImportBankCommand.h"
#include "language/LangTable.h"
#include "shell/ErrorReport.h"
#include "shell/MessageSeam.h"
#include "shell/ProgramState.h"
#include "shell/WindowLook.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

namespace Quillon {

namespace {

constexpr int kClientWidth = 600;
constexpr int kTableTop = Look::kTitlePanelHeight + 4;
constexpr int kTableHeight = 216;
constexpr int kBelowTable = kTableTop + kTableHeight;
constexpr int kClientHeight = kBelowTable + 194;
// A differing row: a light red under dark text, and the sign in the first column.
const QColor kDifferingBackground(0xF6, 0xD5, 0xD0);
const QString kDifferingSign = QStringLiteral("\u2260");

enum Column { Column_Sign, Column_Caption, Column_Unit, Column_Configuration, Column_Count };

} // namespace

TFCompareUnit::TFCompareUnit(QWidget* parent)
    : TitledDialog(parent, QStringLiteral("FCompareUnit"), kClientWidth, kClientHeight) {
    setModal(true);
    Lay_Out();
    Set_Lang();
}

void TFCompareUnit::Lay_Out() {
    TB_Compare = new QTableWidget(0, Column_Count, this);
    TB_Compare->setObjectName(QStringLiteral("TB_Compare"));
    TB_Compare->setGeometry(16, kTableTop, kClientWidth - 32, kTableHeight);
    TB_Compare->verticalHeader()->hide();
    TB_Compare->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TB_Compare->setSelectionBehavior(QAbstractItemView::SelectRows);
    TB_Compare->setSelectionMode(QAbstractItemView::SingleSelection);
    TB_Compare->setColumnWidth(Column_Sign, 24);
    TB_Compare->setColumnWidth(Column_Caption, 150);
    TB_Compare->setColumnWidth(Column_Unit, 180);
    TB_Compare->horizontalHeader()->setStretchLastSection(true);
    TB_Compare->setTabKeyNavigation(false);

    L_Firmware = Look::Make_Plain_Label(this, QStringLiteral("L_Firmware"), 16, kBelowTable + 6);
    L_Summary = Look::Make_Label(this, QStringLiteral("L_Summary"), 16, kBelowTable + 26, true);

    const auto button = [this](const QString& name, QStyle::StandardPixmap glyph, int left, int top,
                               int width) {
        auto* b = new GlyphButton(this, name, style()->standardIcon(glyph));
        b->setIconSize(QSize(16, 16));
        b->setGeometry(left, top, width, 28);
        b->setAutoDefault(false);
        return b;
    };
    Btn_Take = button(QStringLiteral("Btn_Take"), QStyle::SP_ArrowLeft, 16, kBelowTable + 46, 270);
    Btn_Write = button(QStringLiteral("Btn_Write"), QStyle::SP_ArrowRight, kClientWidth - 16 - 270,
                       kBelowTable + 46, 270);
    L_New_Name = Look::Make_Label(this, QStringLiteral("L_New_Name"), 16, kBelowTable + 86);
    E_New_Name = new QLineEdit(this);
    E_New_Name->setObjectName(QStringLiteral("E_New_Name"));
    E_New_Name->setGeometry(16, kBelowTable + 102, 270, 24);
    L_New_Name->setBuddy(E_New_Name);
    Btn_Save_New = button(QStringLiteral("Btn_Save_New"), QStyle::SP_DialogSaveButton,
                          kClientWidth - 16 - 270, kBelowTable + 100, 270);
    L_Saved = Look::Make_Plain_Label(this, QStringLiteral("L_Saved"), 16, kBelowTable + 134);
    Btn_Close = button(QStringLiteral("Btn_Close"), QStyle::SP_DialogCloseButton,
                       kClientWidth - 16 - 130, kClientHeight - 34, 130);

    connect(Btn_Take, &QPushButton::clicked, this, &TFCompareUnit::Btn_TakeClick);
    connect(Btn_Save_New, &QPushButton::clicked, this, &TFCompareUnit::Btn_Save_NewClick);
    connect(Btn_Write, &QPushButton::clicked, this, &TFCompareUnit::Btn_WriteClick);
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    connect(E_New_Name, &QLineEdit::returnPressed, this, &TFCompareUnit::Btn_Save_NewClick);
    QWidget::setTabOrder(TB_Compare, Btn_Take);
    QWidget::setTabOrder(Btn_Take, Btn_Write);
    QWidget::setTabOrder(Btn_Write, E_New_Name);
    QWidget::setTabOrder(E_New_Name, Btn_Save_New);
    QWidget::setTabOrder(Btn_Save_New, Btn_Close);
}

void TFCompareUnit::Set_Lang() {
    setWindowTitle(Lang(707));
    Look::Set_Text(L_SW_Desc, Lang(707));
    TB_Compare->setHorizontalHeaderLabels({QString(), QString(), Lang(708), Lang(709)});
    Btn_Take->setText(Lang(714));
    Btn_Save_New->setText(Lang(715));
    Btn_Write->setText(Lang(716));
    Btn_Close->setText(Lang(717));
    Look::Set_Text(L_New_Name, Lang(102));
    if (!savedName_.isEmpty())
        Look::Set_Text(L_Saved, Lang(719).arg(savedName_));
    if (!reading_.values.isEmpty())
        Refresh();
}

void TFCompareUnit::Show_Reading(const UnitReading& reading) {
    reading_ = reading;
    held_ = Unit_Held_Values(reading);
    writeRequested_ = false;
    savedName_.clear();
    E_New_Name->clear();
    Look::Set_Text(L_Saved, QString());
    Refresh();
    Look::Centre_On_Screen(this);
    TB_Compare->setFocus();
}

void TFCompareUnit::Refresh() {
    ParameterTexts shown;
    try {
        shown = Open_Configuration_Texts();
    } catch (const CommandFailure& failure) {
        Message::Error(this, failure.message);
    }
    const QList<ComparisonRow> rows = Compare_Unit(held_, shown);
    Fill_Table(rows);
    Look::Set_Text(L_Summary, Comparison_Summary(Count_Differences(rows)));
    L_Firmware->setVisible(reading_.firmware.has_value());
    if (reading_.firmware) {
        Look::Set_Text(L_Firmware, Firmware_Check_Text(*reading_.firmware, reading_.hardware));
        L_Firmware->setStyleSheet(reading_.firmware->equal ? QString()
                                                           : QStringLiteral("color: #800000;"));
    }
}

void TFCompareUnit::Fill_Table(const QList<ComparisonRow>& rows) {
    TB_Compare->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const ComparisonRow& row = rows[r];
        const QString texts[Column_Count] = {row.differs ? kDifferingSign : QString(),
                                             Lang(row.captionRow).trimmed(),
                                             row.stored ? row.unit : Lang(710), row.configuration};
        for (int c = 0; c < Column_Count; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (row.differs) {
                item->setBackground(kDifferingBackground);
                item->setForeground(QColor(0x60, 0, 0));
            } else if (!row.stored && c == Column_Unit) {
                item->setForeground(QColor(0x80, 0x80, 0x80));
            }
            if (c == Column_Sign)
                item->setTextAlignment(Qt::AlignCenter);
            TB_Compare->setItem(r, c, item);
        }
    }
    TB_Compare->resizeRowsToContents();
}

void TFCompareUnit::Btn_TakeClick() {
    if (!Message::Question(this, Lang(718).arg(State().Name_Project)))
        return;
    Run_Guarded([this] {
        try {
            Take_Unit_Values(held_);
        } catch (const CommandFailure& failure) {
            Message::Error(this, failure.message);
        }
    });
    Refresh();
}

void TFCompareUnit::Btn_Save_NewClick() {
    const QString name = E_New_Name->text();
    Run_Guarded([this, &name] {
        try {
            Save_Unit_As_Configuration(name, reading_);
            savedName_ = name;
            Look::Set_Text(L_Saved, Lang(719).arg(name));
        } catch (const CommandFailure& failure) {
            Message::Error(this, failure.message);
        }
    });
}

void TFCompareUnit::Btn_WriteClick() {
    writeRequested_ = true;
    accept();
}

} // namespace Quillon
