#pragma once
// Ethernet_Update's window: the job's title, one status line per operation, a progress bar and,
// once the run has ended, the summary line. It only shows the run's state.

#include "EthernetReport.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QTimer;

namespace SerUpdate {

class TFEthernetUpdate : public QWidget {
    Q_OBJECT
public:
    // Shows job and starts its run 300 ms after the window was created; with closeWhenDone the
    // window closes itself once the run has ended. *stop (when given) calls the run off.
    TFEthernetUpdate(TJob job, TJobDeviceFactory factory, bool closeWhenDone = false,
                     const std::atomic<bool>* stop = nullptr, QWidget* parent = nullptr);
    ~TFEthernetUpdate() override;

    const TRunner& Run() const { return *run_; }

signals:
    // The run has ended.
    void Run_Finished();

protected:
    // A close before the run started calls it off (cancelled, or interrupted by a signal); a
    // close while the run goes on waits until it has ended.
    void closeEvent(QCloseEvent* event) override;

private:
    void showState();
    void finish();

    std::unique_ptr<TRunner> run_;
    bool closeWhenDone_;
    const std::atomic<bool>* stop_;
    bool started_ = false;
    bool closeRequested_ = false;
    bool finished_ = false;
    std::vector<QLabel*> statuses_;
    QProgressBar* GPB;
    QLabel* LSummary;
    QTimer* T_Auto;
};

} // namespace SerUpdate
