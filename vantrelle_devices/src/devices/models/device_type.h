#pragma once

#include <QString>

namespace vantrelle::devices {

// Order matters: firmware releases are grouped by the position of their type.
enum class DeviceType { stepbox, unknown };

inline QString toString(DeviceType type) {
    return type == DeviceType::stepbox ? QStringLiteral("DeviceType.stepbox")
                                       : QStringLiteral("DeviceType.unknown");
}

} // namespace vantrelle::devices
