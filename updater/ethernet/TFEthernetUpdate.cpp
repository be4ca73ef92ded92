#include "TFEthernetUpdate.h"

#include "StatusLabel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace SerUpdate {

namespace {

constexpr int kWidth = 402;
constexpr int kLineHeight = 26;
constexpr int kTop = 30;
constexpr int kSummaryWidth = 354;
constexpr int kBottomMargin = 22;

} // namespace

TFEthernetUpdate::TFEthernetUpdate(TJob job, TJobDeviceFactory factory, bool closeWhenDone,
                                   const std::atomic<bool>* stop, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      run_(std::make_unique<TRunner>(std::move(job), std::move(factory))),
      closeWhenDone_(closeWhenDone), stop_(stop) {
    run_->SetStop(stop);
    setObjectName(QStringLiteral("FEthernetUpdate"));
    setWindowTitle(QString::fromStdString(run_->Job().Title));
    applyWindowLook(this);

    makeLabel(this, QString::fromStdString(run_->Job().Title), {24, 6, 290, 16},
              QStringLiteral("L_Title"));
    makeLabel(this, QStringLiteral("Ver. " QUILLON_ETHERNET_UPDATER_VERSION), {320, 6, 76, 16}, QStringLiteral("L_Version"))
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const auto& operations = run_->Job().Operations;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const int y = kTop + int(i) * kLineHeight;
        makeLabel(this, QString::fromStdString(operationLabel(operations[i].Bank)),
                  {24, y, 110, 18}, QStringLiteral("L_Operation%1").arg(i + 1));
        statuses_.push_back(makeLabel(this, QString(), {140, y, 240, 18},
                                      QStringLiteral("LOperation%1").arg(i + 1), true));
        applyLook(statuses_.back(), operationLook(operations[i].Bank, TOperationStatus::Waiting));
    }
    const int barTop = kTop + int(operations.size()) * kLineHeight + 10;
    GPB = new QProgressBar(this);
    GPB->setObjectName(QStringLiteral("GPB"));
    GPB->setRange(0, 100);
    GPB->setValue(0);
    GPB->setGeometry(24, barTop, kSummaryWidth, 20);
    LSummary = makeLabel(this, QString(), {24, barTop + 28, kSummaryWidth, 18},
                         QStringLiteral("LSummary"), true);
    LSummary->setWordWrap(true);
    LSummary->hide();
    setFixedSize(kWidth, barTop + 20 + kBottomMargin);

    T_Auto = new QTimer(this);
    T_Auto->setObjectName(QStringLiteral("T_Auto"));
    T_Auto->setInterval(100);
    connect(T_Auto, &QTimer::timeout, this, &TFEthernetUpdate::showState);
    QTimer::singleShot(300, this, [this] {
        if (finished_)
            return; // called off before its start
        started_ = true;
        run_->Start();
        T_Auto->start();
    });
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFEthernetUpdate::~TFEthernetUpdate() = default;

void TFEthernetUpdate::showState() {
    const TRunState state = run_->State();
    const auto& operations = run_->Job().Operations;
    // Labels, operations and state.Statuses share one index, so the run must supply a status for
    // each operation.
    for (std::size_t i = 0; i < statuses_.size(); ++i)
        applyLook(statuses_[i], operationLook(operations[i].Bank, state.Statuses[i]));
    GPB->setValue(run_->Progress_Percent());
    if (state.Finished && !finished_)
        finish();
}

// The window grows by the summary line.
void TFEthernetUpdate::finish() {
    finished_ = true;
    T_Auto->stop();
    const TOutcome& outcome = run_->Outcome();
    const TStatusLook look = summaryLook(outcome, ethernetOutcomeReason(outcome));
    applyLook(LSummary, look);
    const int height = std::max(18, LSummary->heightForWidth(kSummaryWidth));
    LSummary->resize(kSummaryWidth, height);
    LSummary->show();
    setFixedSize(kWidth, LSummary->y() + height + kBottomMargin);
    emit Run_Finished();
    if (closeRequested_ || closeWhenDone_ || (stop_ && stop_->load()))
        close();
}

void TFEthernetUpdate::closeEvent(QCloseEvent* event) {
    if (!started_ && !finished_) {
        // Closed within the start delay: the run never began, and never counts as a success.
        run_->Call_Off(stop_ && stop_->load());
        showState();
    } else if (!finished_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace SerUpdate
