/*
 * The default scan reports its devices with no refused ports.
 */
#include "device_finder.h"

namespace vantrelle::devices {

QCoro::Task<DeviceScan> DeviceFinder::scan() {
    DeviceScan result;
    result.devices = co_await findAvailableDevices();
    co_return result;
}

} // namespace vantrelle::devices
