#pragma once

#include "devices/models/connection_method.h"
#include "devices/models/device_type.h"
#include "devices/models/local_version.h"

#include <QString>
#include <memory>
#include <optional>

namespace vantrelle::console {

// One card of the device list. Records compare by identity: every refresh makes new
// ones, so every completed refresh counts as a new state and redraws the list.
struct DeviceInfo {
    QString deviceId;
    devices::DeviceType type = devices::DeviceType::unknown;
    QString name;
    std::optional<QString> alias;
    std::optional<devices::LocalVersion> firmwareVersion;
    std::optional<devices::ConnectionMethod> connectionMethod;
};

using DeviceInfoPtr = std::shared_ptr<const DeviceInfo>;

// "Stepbox" for a pad, "Unknown device" for anything else that answered.
inline QString deviceName(devices::DeviceType type) {
    return type == devices::DeviceType::stepbox ? QStringLiteral("Stepbox")
                                                : QStringLiteral("Unknown device");
}

} // namespace vantrelle::console
