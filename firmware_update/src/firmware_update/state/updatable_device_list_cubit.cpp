#include "firmware_update/state/updatable_device_list_cubit.h"

#include "devices/device_manager.h"
#include "dfu_platform_interface.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"
#include "vantrelle/core/sleep.h"

#include <QPointer>

namespace vantrelle::firmware {

UpdatableDeviceListCubit::UpdatableDeviceListCubit(
    std::shared_ptr<devices::DeviceManager> deviceManager, QObject* parent)
    : Cubit(UpdatableDeviceListLoadInProgress{}, parent), m_deviceManager(std::move(deviceManager)) {
    startDetached(reload(), QStringLiteral("Updatable device list"));
}

QCoro::Task<> UpdatableDeviceListCubit::reload() {
    QPointer<UpdatableDeviceListCubit> self(this);
    const quint64 generation = ++m_generation;
    const auto deviceManager = m_deviceManager;
    safeEmit(UpdatableDeviceListLoadInProgress{});

    co_await preciseSleep(loadDelay);
    // A screen that went away meanwhile needs no scan, and a newer reload does its own.
    if (!self || self->isClosed() || self->m_generation != generation)
        co_return;

    UpdatableDeviceListState next = UpdatableDeviceListLoadInProgress{};
    try {
        auto devices = co_await loadDevices(deviceManager);
        next = UpdatableDeviceListLoadSuccess{std::move(devices)};
    } catch (const RecoverableError& error) {
        next = UpdatableDeviceListLoadFailure{
            QStringLiteral("Failed to load updatable devices: ") + error.toString()};
    }
    if (self && self->m_generation == generation)
        self->safeEmit(std::move(next));
}

QCoro::Task<std::vector<UpdatableDevice>>
UpdatableDeviceListCubit::loadDevices(std::shared_ptr<devices::DeviceManager> deviceManager) {
    std::vector<UpdatableDevice> devices;
    const auto found = co_await deviceManager->getAvailableDevices();
    for (const devices::DevicePtr& device : found) {
        if (!device->isUpdatable())
            continue;
        auto pad = std::dynamic_pointer_cast<devices::StepboxDevice>(device);
        if (!pad)
            continue; // updatable, but not a kind of pad this program can switch to DFU mode
        // One pad at a time: each read holds its pad open for one command.
        devices.emplace_back(co_await VantrelleUpdatableDevice::fromDevice(pad));
    }

    // Without its DFU plug-in the program can still update pads; devices already in DFU
    // mode cannot be listed then.
    if (!dfulink::DfuPlatform::isInstalled()) {
        logLine(QStringLiteral("No DFU platform is available: devices in DFU mode are not "
                               "listed"));
        co_return devices;
    }
    const dfulink::DfuDeviceList listed = co_await dfulink::Dfu::getDevices();
    for (const auto& dfuDevice : listed) {
        // The other alternate settings are other memories of the same device.
        if (dfuDevice->alternateSetting() == 0)
            devices.emplace_back(DfuUpdatableDevice{dfuDevice});
    }
    co_return devices;
}

std::optional<UpdatableDevice> preselectedDevice(const UpdatableDeviceListState& list) {
    const auto* success = std::get_if<UpdatableDeviceListLoadSuccess>(&list);
    if (!success || success->devices.empty())
        return std::nullopt;
    return success->devices.front();
}

} // namespace vantrelle::firmware
