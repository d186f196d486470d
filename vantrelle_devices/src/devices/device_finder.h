#pragma once

#include "devices/device.h"

#include <QStringList>
#include <vector>

namespace vantrelle::devices {

// What one scan found, and what stood in the way of the pads it may have missed: ports the
// system would not let us open, ports another program holds, and ports that were not
// checked at all (their USB identifiers are not a pad's). The user can do something about
// each.
struct DeviceScan {
    std::vector<DevicePtr> devices;
    QStringList refusedPorts;
    QStringList busyPorts;
    QStringList uncheckedPorts;
};

class DeviceFinder {
public:
    virtual ~DeviceFinder() = default;
    virtual QCoro::Task<std::vector<DevicePtr>> findAvailableDevices() = 0;
    // The devices with what stood in their way. A finder that is never refused access
    // reports its devices alone.
    virtual QCoro::Task<DeviceScan> scan();
    // The same for the one port called `id`: no other port is opened. A finder that cannot
    // tell its ports apart without opening them scans them all and keeps that device.
    virtual QCoro::Task<DeviceScan> scanPort(QString id);
};

using DeviceFinderPtr = std::shared_ptr<DeviceFinder>;

} // namespace vantrelle::devices
