/*
 * Runs the session with one stepbox pad. The constructor starts connectDevice in the background:
 * it waits connectDelay, looks the identifier up in the device manager, requires a
 * StepboxDeviceImpl and opens it, and only then publishes it as connected and starts the watch
 * timer. The timer polls the opened device every watchPeriod and emits one disconnection once it
 * reports closed. close stops the timer, closes the cubit and passes the device to
 * closeDeviceLater; the destructor goes through the same close.
 */
#include "console/device/stepbox/state/device_cubit.h"

#include "devices/device_manager.h"
#include "devices/protocol_device.h"
#include "devices/stepbox/stepbox_device_impl.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

#include <QPointer>
#include "vantrelle/core/sleep.h"

namespace vantrelle::console {

using namespace devices;

namespace {
QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

QCoro::Task<> closeDevice(StepboxDevicePtr device) {
    co_await device->close();
}
} // namespace

// Null is accepted and does nothing, so close() can pass whatever m_device held, including null
// before a connection.
void closeDeviceLater(StepboxDevicePtr device) {
    if (device)
        startDetached(closeDevice(std::move(device)), QStringLiteral("Closing the device"));
}

DeviceCubit::DeviceCubit(QString deviceId, std::shared_ptr<DeviceManager> deviceManager,
                         QObject* parent)
    : Cubit(DeviceConnecting{}, parent), m_deviceId(std::move(deviceId)),
      m_deviceManager(std::move(deviceManager)) {
    m_watch.setInterval(watchPeriod);
    m_watch.setTimerType(Qt::PreciseTimer);
    connect(&m_watch, &QTimer::timeout, this, &DeviceCubit::watch);
    startDetached(connectDevice(), QStringLiteral("Connecting to ") + m_deviceId);
}

DeviceCubit::~DeviceCubit() {
    close();
}

void DeviceCubit::close() {
    if (isClosed())
        return;
    m_watch.stop();
    Cubit::close();
    // std::exchange clears m_device before the close is queued, so device() reads null at once,
    // and a second close() returns early on isClosed().
    closeDeviceLater(std::exchange(m_device, nullptr));
}

QCoro::Task<> DeviceCubit::connectDevice() {
    QPointer<DeviceCubit> self(this);
    // Copies are taken before the first suspension; after it, members are reached only through
    // self, which may have become null.
    const QString deviceId = m_deviceId;
    const auto manager = m_deviceManager;
    safeEmit(DeviceConnecting{});
    co_await preciseSleep(connectDelay);
    if (!self || self->isClosed())
        co_return;

    StepboxDevicePtr device;
    try {
        device = co_await findDevice(deviceId, manager);
        co_await openDevice(device);
    } catch (const RecoverableError& error) {
        // The open may have half-succeeded; whatever was opened is closed again.
        if (device && device->isOpen())
            closeDeviceLater(device);
        if (self)
            self->safeEmit(DeviceConnectFailure{QStringLiteral("Failed to load device info. Cause: ") +
                                                error.toString()});
        co_return;
    }
    // Closed (or destroyed) while the pad was being opened: nobody will use it.
    if (!self || self->isClosed()) {
        closeDeviceLater(device);
        co_return;
    }
    // m_device is set before Connected is emitted and the watch starts, so listeners and watch()
    // both see the opened pad.
    m_device = device;
    safeEmit(DeviceConnected{device});
    m_watch.start();
}

QCoro::Task<StepboxDevicePtr> DeviceCubit::findDevice(QString deviceId,
                                                      std::shared_ptr<DeviceManager> manager) {
    const DevicePtr found = co_await manager->findDevice(deviceId);
    if (!found)
        throw GenericException(QStringLiteral("Device with id ") + quoted(deviceId) +
                               QStringLiteral(" not found!"));
    // Only the concrete implementation is accepted. For anything else the reported type comes from
    // ProtocolDevice when the object is one, and is unknown otherwise.
    auto stepbox = std::dynamic_pointer_cast<StepboxDeviceImpl>(found);
    if (!stepbox) {
        const auto* protocolDevice = dynamic_cast<const ProtocolDevice*>(found.get());
        const DeviceType type = protocolDevice ? protocolDevice->deviceType() : DeviceType::unknown;
        // "foundbut" is how this message has always read; logs and callers match it.
        throw GenericException(QStringLiteral("Device with id ") + quoted(deviceId) +
                               QStringLiteral(" foundbut its type is ") + toString(type) +
                               QStringLiteral(" instead of ") + quoted(QStringLiteral("stepbox")) +
                               u'.');
    }
    co_return stepbox;
}

QCoro::Task<> DeviceCubit::openDevice(StepboxDevicePtr device) {
    const bool opened = co_await device->open();
    if (!opened)
        throw GenericException(QStringLiteral("Failed to open device"));
}

void DeviceCubit::watch() {
    // The timer is stopped first, so DeviceDisconnected is emitted once, however long the device
    // stays closed.
    if (m_device && m_device->isClosed()) {
        m_watch.stop();
        safeEmit(DeviceDisconnected{});
    }
}

} // namespace vantrelle::console
