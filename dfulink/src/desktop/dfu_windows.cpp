/*
 * Runs dfu-util-static with no fallback; registerWith installs a shared instance as the platform.
 */
#include "dfu_windows.h"

namespace dfulink {

DfuWindows::DfuWindows() : DfuDesktop(QStringLiteral("dfu-util-static")) {}

void DfuWindows::registerWith() {
    DfuPlatform::setInstance(std::make_shared<DfuWindows>());
}

} // namespace dfulink
