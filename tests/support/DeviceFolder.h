#pragma once
// A temporary device folder whose entries are named like serial devices (ttyS2, ttyUSB0) and
// link to pseudo-terminals, so that the COM port list can be tested without serial hardware.

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace QuillonTest {

class DeviceFolder {
public:
    DeviceFolder() = default;
    ~DeviceFolder() {
        for (int fd : fds_)
            ::close(fd);
    }
    DeviceFolder(const DeviceFolder&) = delete;
    DeviceFolder& operator=(const DeviceFolder&) = delete;

    QString path() const { return dir_.path(); }

    // Adds `name` as a link to a new pseudo-terminal whose master stays open.
    void addPort(const QString& name) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        fds_.push_back(master);
        link(QString::fromLocal8Bit(::ptsname(master)), name);
    }

    // Opens the device behind `name` and holds its lock, as a program that uses the port does.
    void hold(const QString& name) {
        const int fd =
            ::open(QFile::encodeName(entry(name)).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot hold the port");
        fds_.push_back(fd);
    }

    // Adds `name` as a link to nothing, like a device that went away.
    void addDangling(const QString& name) { link(path() + QStringLiteral("/gone"), name); }

    QString entry(const QString& name) const { return path() + QLatin1Char('/') + name; }

private:
    void link(const QString& target, const QString& name) {
        if (!QFile::link(target, entry(name)))
            throw std::runtime_error("cannot make the link");
    }

    QTemporaryDir dir_;
    std::vector<int> fds_;
};

} // namespace QuillonTest
