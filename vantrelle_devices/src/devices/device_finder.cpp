/*
 * Default scans for finders that are never refused access: scan wraps findAvailableDevices with
 * empty obstacle lists, and scanPort narrows a full scan to one port id.
 */
#include "devices/device_finder.h"

namespace vantrelle::devices {

QCoro::Task<DeviceScan> DeviceFinder::scan() {
    DeviceScan result;
    result.devices = co_await findAvailableDevices();
    co_return result;
}

QCoro::Task<DeviceScan> DeviceFinder::scanPort(QString id) {
    DeviceScan result = co_await scan();
    // Devices and each obstacle list keep only exact matches of id. Every port was still opened by
    // the full scan.
    std::erase_if(result.devices, [&id](const DevicePtr& device) { return device->id() != id; });
    const auto others = [&id](const QString& port) { return port != id; };
    result.refusedPorts.removeIf(others);
    result.busyPorts.removeIf(others);
    result.uncheckedPorts.removeIf(others);
    co_return result;
}

} // namespace vantrelle::devices
