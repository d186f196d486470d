/*
 * Takes and clears the two serial-port locks on Unix; elsewhere both calls do nothing and holding
 * always succeeds.
 */
#include "devices/comms/serial/exclusive_hold.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace vantrelle::devices {

bool holdExclusively(int fd) {
#ifdef Q_OS_UNIX
    if (fd < 0)
        return true;
    // Only EWOULDBLOCK means another holder; other flock failures and the ioctl's result are
    // ignored.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    ::ioctl(fd, TIOCEXCL);
#else
    Q_UNUSED(fd) // Windows opens a COM port for one program only
#endif
    return true;
}

void releaseExclusiveHold(int fd) {
#ifdef Q_OS_UNIX
    if (fd >= 0)
        ::ioctl(fd, TIOCNXCL);
#else
    Q_UNUSED(fd)
#endif
}

} // namespace vantrelle::devices
