/*
 * Builds and compares the two kinds of device an update can target, and gives each its display
 * name. fromDevice opens a pad, reads its alias and then always tries to close it; a failure from
 * the open or the read is held in an exception_ptr until after the close. A close error is
 * rethrown only when nothing failed before it. Equality goes by the devices' own identity, not by
 * the shared pointers.
 */
#include "firmware_update/models/updatable_device.h"

#include "vantrelle/core/errors.h"

#include <exception>

namespace vantrelle::firmware {

QCoro::Task<VantrelleUpdatableDevice>
VantrelleUpdatableDevice::fromDevice(std::shared_ptr<devices::StepboxDevice> device) {
    std::optional<QString> alias;
    std::exception_ptr failure;
    try {
        if (!co_await device->open())
            throw GenericException(QStringLiteral("Failed to open communication with the device!"));
        alias = co_await device->getAlias();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await device->close();
    } catch (const RecoverableError&) {
        // The read's own outcome is what the caller needs to hear about.
        if (!failure)
            throw;
    }
    // An earlier failure wins over a successful close.
    if (failure)
        std::rethrow_exception(failure);
    // A pad that returned no alias is named just "Stepbox / ".
    co_return VantrelleUpdatableDevice{device, QStringLiteral("Stepbox / ") + alias.value_or(QString())};
}

bool VantrelleUpdatableDevice::operator==(const VantrelleUpdatableDevice& other) const {
    // With either pointer null, two objects are equal only when both are null.
    if (!device || !other.device)
        return device == other.device;
    return device->id() == other.device->id();
}

QString DfuUpdatableDevice::name() const {
    return QStringLiteral("DFU Device [%1:%2] ALT: %3")
        .arg(dfulink::toHex4(device->vendorId()), dfulink::toHex4(device->productId()))
        .arg(device->alternateSetting());
}

bool DfuUpdatableDevice::operator==(const DfuUpdatableDevice& other) const {
    if (!device || !other.device)
        return device == other.device;
    return device->vendorId() == other.device->vendorId() &&
           device->productId() == other.device->productId() &&
           device->alternateSetting() == other.device->alternateSetting();
}

QString nameOf(const UpdatableDevice& device) {
    if (const auto* pad = std::get_if<VantrelleUpdatableDevice>(&device))
        return pad->name;
    return std::get<DfuUpdatableDevice>(device).name();
}

} // namespace vantrelle::firmware
