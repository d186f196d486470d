#pragma once

#include "devices/device_finder.h"

namespace vantrelle::devices {

// The screens' one entry to the device stack. Keeps no cache: every call scans anew.
class DeviceManager {
public:
    explicit DeviceManager(std::vector<DeviceFinderPtr> finders) : m_finders(std::move(finders)) {}

    const std::vector<DeviceFinderPtr>& finders() const { return m_finders; }

    // All finders at once; their lists concatenated in finder order.
    QCoro::Task<std::vector<DevicePtr>> getAvailableDevices() const;
    // The same scan, with what stood in the way of pads it may have missed.
    QCoro::Task<DeviceScan> scanDevices() const;
    // The first device whose id is exactly `id`; nullptr when none. Only that port is
    // opened: naming a device must not disturb the others.
    QCoro::Task<DevicePtr> findDevice(QString id) const;
    // The same look-up with the reasons it may have come back empty.
    QCoro::Task<DeviceScan> scanPort(QString id) const;

private:
    const std::vector<DeviceFinderPtr> m_finders;
};

} // namespace vantrelle::devices
