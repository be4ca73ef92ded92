#pragma once
// A temporary stand-in for /sys with the few entries the COM port list reads: class/tty/<name>
// links into a device tree whose USB devices carry idVendor, product and serial files, laid out
// as the kernel lays out usb-serial adapters (ttyUSB), CDC-ACM devices (ttyACM) and on-board
// UARTs (ttyS).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stdexcept>
#include <unistd.h>

namespace QuillonTest {

class SysfsTree {
public:
    QString root() const { return dir_.path(); }

    // A USB adapter `usbDevice` (such as "1-2") holding the tty `name`; an empty product or
    // serial leaves that file out, as for devices that report none.
    void addUsbTty(const QString& name, const QString& usbDevice, const QByteArray& product,
                   const QByteArray& serial) {
        const QString device = QStringLiteral("devices/pci0000:00/usb1/") + usbDevice;
        const QString interface = device + QLatin1Char('/') + usbDevice + QStringLiteral(":1.0");
        write(device + QStringLiteral("/idVendor"), "0403\n");
        write(device + QStringLiteral("/idProduct"), "6001\n");
        if (!product.isEmpty())
            write(device + QStringLiteral("/product"), product + '\n');
        if (!serial.isEmpty())
            write(device + QStringLiteral("/serial"), serial + '\n');
        if (name.startsWith(QStringLiteral("ttyUSB"))) // usb-serial: a port folder per tty
            addTty(name, interface + QLatin1Char('/') + name, QStringLiteral("../../../") + name);
        else // cdc-acm: the tty hangs directly below the interface
            addTty(name, interface,
                   QStringLiteral("../../../") + usbDevice + QStringLiteral(":1.0"));
    }

    // An on-board UART: no USB device above it.
    void addPlatformTty(const QString& name) {
        addTty(name, QStringLiteral("devices/platform/serial8250"),
               QStringLiteral("../../../serial8250"));
    }

private:
    // class/tty/<name> links to <parent>/tty/<name>, whose "device" link leads back to parent.
    void addTty(const QString& name, const QString& parent, const QString& deviceLink) {
        const QString ttyFolder = parent + QStringLiteral("/tty/") + name;
        mkpath(ttyFolder);
        mkpath(QStringLiteral("class/tty"));
        symlink(deviceLink, ttyFolder + QStringLiteral("/device"));
        symlink(root() + QLatin1Char('/') + ttyFolder, QStringLiteral("class/tty/") + name);
    }
    void mkpath(const QString& relative) {
        if (!QDir(root()).mkpath(relative))
            throw std::runtime_error("cannot make a sysfs folder");
    }
    void write(const QString& relative, const QByteArray& text) {
        mkpath(QFileInfo(relative).path());
        QFile file(root() + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            throw std::runtime_error("cannot write a sysfs file");
    }
    void symlink(const QString& target, const QString& relative) {
        const QString link = root() + QLatin1Char('/') + relative;
        if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()))
            throw std::runtime_error("cannot make a sysfs link");
    }

    QTemporaryDir dir_;
};

} // namespace QuillonTest
