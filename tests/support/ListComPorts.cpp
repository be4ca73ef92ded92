// Prints the COM port list as the configurator sees it, one port a line:
// COMn or SIMn <tab> device path <tab> free | no permission | busy
// Arguments: the device folder and the sysfs root. Tests run it as another user.
#include "update/UComon.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DEVICE_FOLDER SYSFS_ROOT\n", argv[0]);
        return 2;
    }
    Quillon::PortSource source;
    source.deviceFolder = QString::fromLocal8Bit(argv[1]);
    source.sysfsRoot = QString::fromLocal8Bit(argv[2]);
    for (const Quillon::ComPortInfo& port : Quillon::List_COM_Port_Details(source)) {
        const char* access = port.access == Quillon::PortProbe::NoPermission ? "no permission"
                             : port.access == Quillon::PortProbe::Busy       ? "busy"
                                                                             : "free";
        std::printf("%s%d\t%s\t%s\n", port.simulator ? "SIM" : "COM",
                    port.simulator ? port.simulator : port.number,
                    port.devicePath.toLocal8Bit().constData(), access);
    }
    return 0;
}
