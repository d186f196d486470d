#pragma once

#include "device.h"

#include <QStringList>
#include <vector>

namespace vantrelle::devices {

// What one scan found, and the ports it was not allowed to open: a pad behind such a port
// cannot be listed, and the user can do something about it.
struct DeviceScan {
    std::vector<DevicePtr> devices;
    QStringList refusedPorts;
};

class DeviceFinder {
public:
    virtual ~DeviceFinder() = default;
    virtual QCoro::Task<std::vector<DevicePtr>> findAvailableDevices() = 0;
    // The devices with what stood in their way. A finder that is never refused access
    // reports its devices alone.
    virtual QCoro::Task<DeviceScan> scan();
};

using DeviceFinderPtr = std::shared_ptr<DeviceFinder>;

} // namespace vantrelle::devices
