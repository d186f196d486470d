/*
 * Runs dfu-util-static, falling back to dfu-util; registerWith installs a shared instance as the
 * platform.
 */
#include "dfu_linux.h"

namespace dfulink {

DfuLinux::DfuLinux()
    : DfuDesktop(QStringLiteral("dfu-util-static"), QStringList{QStringLiteral("dfu-util")}) {}

void DfuLinux::registerWith() {
    DfuPlatform::setInstance(std::make_shared<DfuLinux>());
}

} // namespace dfulink
