#include "TFUpdate.h"

#include "DeviceFamily.h"
#include "StatusLabel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace SerUpdate {

namespace {

constexpr QSize kAutoSize(402, 162);
constexpr QSize kServiceSize(442, 237);
// The summary line under the progress bar, shown once the sequence has ended; a long reason
// wraps onto a second line.
constexpr QRect kSummaryPlace(24, 146, 354, 18);
// Space kept below the summary: with a summary of one line the window becomes 146 + 18 + 22 = 186
// pixels high instead of 162.
constexpr int kBottomMargin = 22;

} // namespace

TFUpdate::TFUpdate(const QStringList& args, TWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), options_(options) {
    std::vector<std::string> plain;
    for (const QString& arg : args)
        plain.push_back(arg.toStdString());
    const bool automatic = launchModeFor(plain) == TLaunchMode::Automatic;
    const TUpdateArgs parsed = parseUpdateArgs(plain);
    // A null pointer selects the service layout. The arguments are parsed in both cases, but the
    // result is used only for an automatic launch.
    layOut(automatic ? &parsed : nullptr);
}

TFUpdate::TFUpdate(const TUpdateArgs& update, TWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), options_(options) {
    layOut(&update);
}

// The service layout without arguments to run, else the automatic layout that starts them.
void TFUpdate::layOut(const TUpdateArgs* automatic) {
    setObjectName(QStringLiteral("FUpdate"));
    setWindowTitle(options_.Title.empty() ? QStringLiteral("DU52816 Serial Update")
                                          : QString::fromStdString(options_.Title));
    applyWindowLook(this);

    Panel_Button = new QWidget(this);
    Panel_Button->setObjectName(QStringLiteral("Panel_Button"));
    Panel_Button->setAutoFillBackground(true);
    Panel_Button->setStyleSheet(QStringLiteral("#Panel_Button { background: #FFFF00; }"));
    Panel_Button->setGeometry(QRect(QPoint(0, 0), kServiceSize));
    buildAutoPanel();

    T_Auto = new QTimer(this);
    T_Auto->setObjectName(QStringLiteral("T_Auto"));
    T_Auto->setInterval(100);
    connect(T_Auto, &QTimer::timeout, this, &TFUpdate::T_AutoTimer);
    T_Avvio_Auto = new QTimer(this);
    T_Avvio_Auto->setObjectName(QStringLiteral("T_Avvio_Auto"));
    T_Avvio_Auto->setInterval(300);
    connect(T_Avvio_Auto, &QTimer::timeout, this, &TFUpdate::T_Avvio_AutoTimer);

    Panel_Button->setVisible(!automatic);
    Panel_Auto->setVisible(automatic);
    setFixedSize(automatic ? kAutoSize : kServiceSize);
    if (automatic) {
        sequence_ = std::make_unique<TUpdateSequence>(*automatic, *this, options_.Timing,
                                                      options_.Limits, options_.DeviceFolder);
        sequence_->SetWait(options_.Wait);
        sequence_->SetStop(options_.Stop);
        if (options_.TransportFactory)
            sequence_->SetTransportFactory(options_.TransportFactory);
        GPB->setValue(0);
        T_Avvio_Auto->start();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFUpdate::~TFUpdate() = default;

void TFUpdate::buildAutoPanel() {
    Panel_Auto = new QWidget(this);
    Panel_Auto->setObjectName(QStringLiteral("Panel_Auto"));
    Panel_Auto->setGeometry(QRect(QPoint(0, 0), kAutoSize));
    makeLabel(Panel_Auto, QStringLiteral("Ver. " QUILLON_UPDATER_VERSION), {320, 6, 76, 16},
              QStringLiteral("L_Version"))
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    makeLabel(Panel_Auto, QStringLiteral("INIT :"), {24, 30, 90, 18}, QStringLiteral("L_Init"));
    makeLabel(Panel_Auto, QStringLiteral("FIRMWARE :"), {24, 56, 90, 18}, QStringLiteral("L_Firm"));
    makeLabel(Panel_Auto, QStringLiteral("PROJECT :"), {24, 82, 90, 18}, QStringLiteral("L_Proj"));
    const QString waiting = QStringLiteral("Waiting...");
    LInit = makeLabel(Panel_Auto, waiting, {120, 30, 260, 18}, QStringLiteral("LInit"), true);
    LFirm = makeLabel(Panel_Auto, waiting, {120, 56, 260, 18}, QStringLiteral("LFirm"), true);
    LProj = makeLabel(Panel_Auto, waiting, {120, 82, 260, 18}, QStringLiteral("LProj"), true);
    GPB = new QProgressBar(Panel_Auto);
    GPB->setObjectName(QStringLiteral("GPB"));
    GPB->setRange(0, 100);
    GPB->setGeometry(24, 118, 354, 20);
    LSummary = makeLabel(Panel_Auto, QString(), kSummaryPlace, QStringLiteral("LSummary"), true);
    LSummary->hide();
}

// The window grows by the line, which has no room below the progress bar otherwise.
void TFUpdate::Show_Summary(const TStatusLook& look) {
    applyLook(LSummary, look);
    LSummary->setWordWrap(true);
    // Text and wrapping are set before the height is asked for, so a long reason is measured over
    // several lines. A height of 36 gives a window of 146 + 36 + 22 = 204 pixels.
    const int lineHeight =
        std::max(kSummaryPlace.height(), LSummary->heightForWidth(kSummaryPlace.width()));
    LSummary->resize(kSummaryPlace.width(), lineHeight);
    const QSize grown(kAutoSize.width(), kSummaryPlace.y() + lineHeight + kBottomMargin);
    // The panel has to grow along with the window, because it is the label's parent and would cut
    // off the part outside its own area.
    Panel_Auto->resize(grown);
    setFixedSize(grown);
    LSummary->show();
}

void TFUpdate::Show_Status(TInitStatus init, TStageStatus firmware, TStageStatus project) {
    applyLook(LInit, initLook(init));
    applyLook(LFirm, stageLook(TStage::Firmware, firmware));
    applyLook(LProj, stageLook(TStage::Project, project));
    // The sequence holds the thread, so without this the new texts would not be painted until it
    // next lets events through. Handlers such as closeEvent can therefore run inside this call.
    Process_Messages();
}

void TFUpdate::Show_Progress(int percent) {
    GPB->setValue(std::clamp(percent, 0, 100));
}

void TFUpdate::Set_Progress_Timer(bool on) {
    if (on)
        T_Auto->start();
    else
        T_Auto->stop();
}

void TFUpdate::Process_Messages() {
    QCoreApplication::processEvents();
}

void TFUpdate::T_AutoTimer() {
    if (sequence_)
        Show_Progress(sequence_->Progress_Percent());
}

void TFUpdate::T_Avvio_AutoTimer() {
    T_Avvio_Auto->stop();
    sequence_->Auto_Update();
    const TOutcome& outcome = sequence_->Outcome();
    Show_Summary(summaryLook(outcome, sequence_->Network() ? linkExitReason(outcome.ExitCode, true)
                                                           : std::string()));
    emit Sequence_Finished();
    if (closeRequested_ || options_.CloseWhenDone || (options_.Stop && options_.Stop->load()))
        close();
}

void TFUpdate::closeEvent(QCloseEvent* event) {
    if (sequence_ && sequence_->Running()) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    if (sequence_ && !sequence_->Ended()) {
        // Closed within the start delay: the run never began, and never counts as a success.
        T_Avvio_Auto->stop();
        sequence_->Call_Off(options_.Stop && options_.Stop->load());
        Show_Summary(summaryLook(sequence_->Outcome()));
        emit Sequence_Finished();
    }
    event->accept();
}

} // namespace SerUpdate
