/*
 * Starts a scan on every device finder at once and merges the results in finder order.
 * getAvailableDevices and findDevice both build on scanDevices, so each lookup runs a full scan.
 */
#include "device_manager.h"

namespace vantrelle::devices {

QCoro::Task<std::vector<DevicePtr>> DeviceManager::getAvailableDevices() const {
    DeviceScan found = co_await scanDevices();
    co_return std::move(found.devices);
}

QCoro::Task<DeviceScan> DeviceManager::scanDevices() const {
    const auto finders = m_finders; // the frame must not depend on the manager's lifetime
    std::vector<QCoro::Task<DeviceScan>> pending;
    pending.reserve(finders.size());
    for (const auto& finder : finders)
        pending.push_back(finder->scan());

    DeviceScan merged;
    for (auto& task : pending) {
        // Every task is already running; awaiting them in order keeps finder order, and an
        // exception from one finder ends the merge.
        DeviceScan found = co_await std::move(task);
        merged.devices.insert(merged.devices.end(), found.devices.begin(), found.devices.end());
        merged.refusedPorts += found.refusedPorts;
    }
    co_return merged;
}

QCoro::Task<DevicePtr> DeviceManager::findDevice(QString id) const {
    const auto devices = co_await getAvailableDevices();
    for (const auto& device : devices)
        if (device->id() == id)
            co_return device;
    // A null DevicePtr when no device has that id; with duplicate ids the first one wins.
    co_return DevicePtr();
}

} // namespace vantrelle::devices
