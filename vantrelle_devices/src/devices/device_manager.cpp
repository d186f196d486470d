/*
 * Runs one kind of scan on all finders together and merges the results in finder order. The public
 * calls are thin layers over that merge: they pass the devices through, or pick the first device
 * whose id matches.
 */
#include "devices/device_manager.h"

#include <functional>

namespace vantrelle::devices {
namespace {
// Every finder at once; the results merged in finder order.
QCoro::Task<DeviceScan> scanAll(std::vector<DeviceFinderPtr> finders,
                                std::function<QCoro::Task<DeviceScan>(DeviceFinder&)> scanOne) {
    // Every task is started before any is awaited, so the finders work at the same time. Awaiting
    // them in vector order keeps the output in finder order, whichever one finishes first.
    std::vector<QCoro::Task<DeviceScan>> pending;
    pending.reserve(finders.size());
    for (const auto& finder : finders)
        pending.push_back(scanOne(*finder));

    DeviceScan merged;
    for (auto& task : pending) {
        DeviceScan found = co_await std::move(task);
        // Lists are appended, not deduplicated, so a port that two finders report shows up twice.
        merged.devices.insert(merged.devices.end(), found.devices.begin(), found.devices.end());
        merged.refusedPorts += found.refusedPorts;
        merged.busyPorts += found.busyPorts;
        merged.uncheckedPorts += found.uncheckedPorts;
    }
    co_return merged;
}
} // namespace

QCoro::Task<std::vector<DevicePtr>> DeviceManager::getAvailableDevices() const {
    DeviceScan found = co_await scanDevices();
    co_return std::move(found.devices);
}

QCoro::Task<DeviceScan> DeviceManager::scanDevices() const {
    // The frame must not depend on the manager's lifetime: the finders are copied.
    return scanAll(m_finders, [](DeviceFinder& finder) { return finder.scan(); });
}

QCoro::Task<DeviceScan> DeviceManager::scanPort(QString id) const {
    // The lambda holds its own copy of id, because scanAll's frame keeps the lambda after this
    // call returns.
    return scanAll(m_finders, [id](DeviceFinder& finder) { return finder.scanPort(id); });
}

QCoro::Task<DevicePtr> DeviceManager::findDevice(QString id) const {
    const DeviceScan found = co_await scanPort(id);
    // A finder's scanPort may still return other devices, so the exact id is checked again here.
    // The first match wins, and no match gives a null pointer.
    for (const auto& device : found.devices)
        if (device->id() == id)
            co_return device;
    co_return DevicePtr();
}

} // namespace vantrelle::devices
