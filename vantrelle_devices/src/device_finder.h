#pragma once

#include "device.h"

#include <vector>

namespace vantrelle::devices {

class DeviceFinder {
public:
    virtual ~DeviceFinder() = default;
    virtual QCoro::Task<std::vector<DevicePtr>> findAvailableDevices() = 0;
};

using DeviceFinderPtr = std::shared_ptr<DeviceFinder>;

} // namespace vantrelle::devices
