#pragma once
// The updater's window: the service layout or the automatic layout with three status labels and
// a progress bar. It only shows what the sequence reports.

#include "UpdateSequence.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QTimer;

namespace SerUpdate {

// Settings of the window that tests change.
struct TWindowOptions {
    TSequenceTiming Timing;
    TReplyLimits Limits;
    // Close the window as soon as the sequence has returned.
    bool CloseWhenDone = false;
    // Folder of the devices that "\\.\COMn" names map to.
    std::string DeviceFolder = "/dev";
    // How long the device is waited for (named form's --wait).
    std::chrono::milliseconds Wait{0};
    // The window's title; empty: "DU52816 Serial Update".
    std::string Title;
    // The link to the device when it is not the serial port of the arguments.
    TTransportFactory TransportFactory;
    // The stop request of the end signals: it calls the run off, and closes the window.
    const std::atomic<bool>* Stop = nullptr;
};

// Window "DU52816 Serial Update".
class TFUpdate : public QWidget, public TUpdateView {
    Q_OBJECT
public:
    // Lays the window out for args (without the program name); with a write flag it starts the
    // sequence 300 ms after it was created.
    explicit TFUpdate(const QStringList& args, TWindowOptions options = {},
                      QWidget* parent = nullptr);
    // The automatic layout for already parsed arguments (the named form).
    TFUpdate(const TUpdateArgs& update, TWindowOptions options, QWidget* parent = nullptr);
    ~TFUpdate() override;

    void Show_Status(TInitStatus init, TStageStatus firmware, TStageStatus project) override;
    void Show_Progress(int percent) override;
    void Set_Progress_Timer(bool on) override;
    void Process_Messages() override;

    // The sequence, or null in the service layout.
    const TUpdateSequence* Sequence() const { return sequence_.get(); }

signals:
    // The automatic sequence has returned.
    void Sequence_Finished();

protected:
    // A close before the sequence started calls it off (cancelled, or interrupted by a signal);
    // a close while it runs waits until it has returned.
    void closeEvent(QCloseEvent* event) override;

private:
    void T_Avvio_AutoTimer();
    void T_AutoTimer();
    void buildAutoPanel();
    void Show_Summary(const TStatusLook& look);
    void layOut(const TUpdateArgs* automatic);

    TWindowOptions options_;
    std::unique_ptr<TUpdateSequence> sequence_;
    bool closeRequested_ = false;
    QWidget* Panel_Button;
    QWidget* Panel_Auto;
    QLabel* LInit;
    QLabel* LFirm;
    QLabel* LProj;
    QLabel* LSummary;
    QProgressBar* GPB;
    QTimer* T_Auto;
    QTimer* T_Avvio_Auto;
};

} // namespace SerUpdate
