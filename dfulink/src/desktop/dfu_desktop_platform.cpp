/*
 * Picks the desktop DFU platform when compiling: Windows builds install DfuWindows, every other
 * build installs DfuLinux.
 */
#include "dfu_desktop_platform.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "desktop/dfu_windows.h"
#else
#include "desktop/dfu_linux.h"
#endif

namespace dfulink {

void registerDesktopDfuPlatform() {
#ifdef Q_OS_WIN
    DfuWindows::registerWith();
#else
    DfuLinux::registerWith();
#endif
}

} // namespace dfulink
