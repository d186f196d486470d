#include "device_manager.h"

namespace vantrelle::devices {

QCoro::Task<std::vector<DevicePtr>> DeviceManager::getAvailableDevices() const {
    const auto finders = m_finders; // the frame must not depend on the manager's lifetime
    std::vector<QCoro::Task<std::vector<DevicePtr>>> pending;
    pending.reserve(finders.size());
    for (const auto& finder : finders)
        pending.push_back(finder->findAvailableDevices());

    std::vector<DevicePtr> devices;
    for (auto& task : pending) {
        auto found = co_await std::move(task);
        devices.insert(devices.end(), found.begin(), found.end());
    }
    co_return devices;
}

QCoro::Task<DevicePtr> DeviceManager::findDevice(QString id) const {
    const auto devices = co_await getAvailableDevices();
    for (const auto& device : devices)
        if (device->id() == id)
            co_return device;
    co_return DevicePtr();
}

} // namespace vantrelle::devices
