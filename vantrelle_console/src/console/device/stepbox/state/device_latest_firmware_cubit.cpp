/*
 * Looks up the latest firmware version for the device's type in the repository and compares it
 * with the version the device runs. The constructor starts reload in the background. reload emits
 * in-progress, waits `delay`, and stops if the holder was destroyed or closed in the meantime.
 */
#include "console/device/stepbox/state/device_latest_firmware_cubit.h"

#include "devices/repository/firmware_repository.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

#include <QPointer>
#include "vantrelle/core/sleep.h"

namespace vantrelle::console {

DeviceLatestFirmwareCubit::DeviceLatestFirmwareCubit(
    std::shared_ptr<devices::FirmwareRepository> repository,
    std::shared_ptr<devices::ProtocolDevice> device, QObject* parent)
    : Cubit(DeviceLatestFirmwareLoadInProgress{}, parent), m_repository(std::move(repository)),
      m_device(std::move(device)) {
    startDetached(reload(), QStringLiteral("Latest firmware lookup"));
}

QCoro::Task<> DeviceLatestFirmwareCubit::reload() {
    QPointer<DeviceLatestFirmwareCubit> self(this);
    const auto repository = m_repository;
    const auto device = m_device;
    safeEmit(DeviceLatestFirmwareLoadInProgress{});
    co_await preciseSleep(delay);
    if (!self || self->isClosed())
        co_return;
    DeviceLatestFirmwareState next;
    try {
        const auto latest = co_await repository->getLatestVersion(device->deviceType());
        if (!latest)
            next = DeviceLatestFirmwareLoadFailure{QStringLiteral("No latest firmware version found!")};
        else
            next = DeviceLatestFirmwareLoadSuccess{*latest, latest->compareTo(device->version()) <= 0};
    } catch (const RecoverableError& error) {
        next = DeviceLatestFirmwareLoadFailure{
            QStringLiteral("Failed to load latest firmware version! Cause: ") + error.toString()};
    }
    if (self)
        self->safeEmit(std::move(next));
}

} // namespace vantrelle::console
