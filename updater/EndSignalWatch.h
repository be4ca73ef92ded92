#pragma once
// Closes an updater's window when an end signal (SIGINT, SIGTERM, SIGHUP) comes, also while
// the window waits for its start or shows a finished run: the window's own close rules then
// decide (called off before the start, the run's end awaited while it goes on).

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace SerUpdate {

class TEndSignalWatch : public QObject {
public:
    // Watches for the signals catchInterrupts() handles, for as long as this object lives.
    explicit TEndSignalWatch(QWidget& window);
    ~TEndSignalWatch() override;
    TEndSignalWatch(const TEndSignalWatch&) = delete;
    TEndSignalWatch& operator=(const TEndSignalWatch&) = delete;

private:
    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace SerUpdate
