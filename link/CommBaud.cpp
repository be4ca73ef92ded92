// Bit rates without a B-constant (14400, 56000, 128000, 256000) through termios2. Kept apart
// because <asm/termbits.h> clashes with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace SerUpdate {

// Sets an arbitrary bit rate on fd; false with errno set when the driver refuses.
bool setCustomBaudrate(int fd, int rate) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

} // namespace SerUpdate
