#pragma once

#include "devices/models/connection_method.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrelle::devices {

// Any device attached to the machine. Every scan creates new device objects; they come
// back closed, and whoever opens one closes it.
class Device : public std::enable_shared_from_this<Device> {
public:
    virtual ~Device() = default;

    // The system name of the device's port; stable across scans of the same device.
    virtual QString id() const = 0;
    virtual bool isOpen() const = 0;
    bool isClosed() const { return !isOpen(); }
    // Whether the firmware screen may offer this device for an update.
    virtual bool isUpdatable() const = 0;
    virtual QCoro::Task<bool> open() = 0;
    virtual QCoro::Task<bool> close() = 0;
    virtual ConnectionMethod connectionMethod() const = 0;
};

using DevicePtr = std::shared_ptr<Device>;

} // namespace vantrelle::devices
