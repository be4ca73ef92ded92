#include "EndSignalWatch.h"

#include "Interruption.h"

#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

namespace SerUpdate {

TEndSignalWatch::TEndSignalWatch(QWidget& window) {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    setInterruptWake(fds_[1]);
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, &window, [this, &window] {
        char drained[16];
        while (::read(fds_[0], drained, sizeof drained) > 0) {
        }
        window.close();
    });
}

TEndSignalWatch::~TEndSignalWatch() {
    setInterruptWake(-1);
    delete notifier_;
    for (const int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

} // namespace SerUpdate
