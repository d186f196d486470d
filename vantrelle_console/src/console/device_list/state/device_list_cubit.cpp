#include "console/device_list/state/device_list_cubit.h"

#include "devices/device_manager.h"
#include "devices/protocol_device.h"
#include "devices/stepbox/stepbox_device.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/log.h"

#include <QPointer>

namespace vantrelle::console {

using devices::DeviceType;

DeviceListCubit::DeviceListCubit(std::shared_ptr<devices::DeviceManager> deviceManager,
                                 QObject* parent)
    : Cubit(DeviceListLoadInProgress{}, parent), m_deviceManager(std::move(deviceManager)) {
    m_timer.setInterval(refreshPeriod);
    m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
    connect(&m_timer, &QTimer::timeout, this, &DeviceListCubit::onTick);
    reload();
}

DeviceListCubit::~DeviceListCubit() {
    close();
}

void DeviceListCubit::reload() {
    m_timer.stop();
    safeEmit(DeviceListLoadInProgress{});
    if (!isClosed())
        m_timer.start();
}

void DeviceListCubit::close() {
    m_timer.stop();
    Cubit::close();
}

void DeviceListCubit::onTick() {
    // A scan of several silent ports takes longer than one period. Starting another on
    // top would open the same ports from two port objects at once (a second open fails
    // on Windows) and make a connected pad vanish from some results, so a tick that
    // finds a refresh still running lets it finish instead.
    if (m_refreshing)
        return;
    startDetached(loadDevicesInfo(), QStringLiteral("Device list refresh"));
}

QCoro::Task<> DeviceListCubit::loadDevicesInfo() {
    QPointer<DeviceListCubit> self(this);
    m_refreshing = true;
    DeviceListLoadSuccess loaded;
    try {
        loaded = co_await getDevicesInfo(m_deviceManager);
    } catch (const RecoverableError&) {
        // The scan itself failed (the port list could not be read): keep what is shown;
        // the next tick tries again.
        if (self)
            self->m_refreshing = false;
        co_return;
    } catch (...) {
        if (self)
            self->m_refreshing = false;
        throw;
    }
    if (!self)
        co_return;
    m_refreshing = false;
    safeEmit(std::move(loaded));
}

QCoro::Task<DeviceListLoadSuccess>
DeviceListCubit::getDevicesInfo(std::shared_ptr<devices::DeviceManager> manager) {
    const devices::DeviceScan scan = co_await manager->scanDevices();
    DeviceListLoadSuccess result;
    result.refusedPorts = scan.refusedPorts;
    result.busyPorts = scan.busyPorts;
    result.uncheckedPorts = scan.uncheckedPorts;
    auto& infos = result.devices;
    infos.reserve(scan.devices.size());
    for (const auto& device : scan.devices) {
        auto info = std::make_shared<DeviceInfo>();
        info->deviceId = device->id();
        const auto* protocolDevice = dynamic_cast<const devices::ProtocolDevice*>(device.get());
        info->type = protocolDevice ? protocolDevice->deviceType() : DeviceType::unknown;
        info->name = deviceName(info->type);
        if (auto stepbox = std::dynamic_pointer_cast<devices::StepboxDevice>(device);
            stepbox && protocolDevice) {
            // One pad after the other: an alias read holds its pad open for one command.
            info->alias = co_await getStepboxDeviceAlias(stepbox);
            info->firmwareVersion = protocolDevice->version();
            info->connectionMethod = device->connectionMethod();
        }
        infos.push_back(std::move(info));
    }
    co_return result;
}

QCoro::Task<std::optional<QString>>
DeviceListCubit::getStepboxDeviceAlias(std::shared_ptr<devices::StepboxDevice> device) {
    std::optional<QString> alias;
    std::exception_ptr otherFailure;
    try {
        co_await device->open();
        alias = co_await device->getAlias();
    } catch (const RecoverableError& error) {
        logLine(error.toString());
    } catch (...) {
        otherFailure = std::current_exception();
    }
    co_await device->close();
    if (otherFailure)
        std::rethrow_exception(otherFailure);
    co_return alias;
}

} // namespace vantrelle::console
