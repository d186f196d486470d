#include "dfu_platform_interface.h"

#include <stdexcept>

namespace dfulink {

namespace {

std::shared_ptr<DfuPlatform>& installed() {
    static std::shared_ptr<DfuPlatform> platform;
    return platform;
}

} // namespace

DfuPlatform::~DfuPlatform() = default;

std::shared_ptr<DfuPlatform> DfuPlatform::instance() {
    if (!installed())
        throw std::logic_error("No DFU platform installed: call its registerWith() at start-up");
    return installed();
}

bool DfuPlatform::isInstalled() {
    return installed() != nullptr;
}

void DfuPlatform::setInstance(std::shared_ptr<DfuPlatform> platform) {
    installed() = std::move(platform);
}

QCoro::Task<DfuDeviceList> Dfu::getDevices() {
    // Holding the platform keeps it alive while its listing is suspended, even if
    // another one is installed meanwhile.
    const auto platform = DfuPlatform::instance();
    co_return co_await platform->getDevices();
}

} // namespace dfulink
