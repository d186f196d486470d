/*
 * Orders catalogue releases for the version choosers, and falls back to plain number order when
 * the other side is not a catalogue release.
 */
#include "devices/models/online_version.h"

namespace vantrelle::devices {

int OnlineVersion::compareTo(const Version& other) const {
    const auto* online = dynamic_cast<const OnlineVersion*>(&other);
    if (!online)
        return Version::compareTo(other);
    if (deviceType != online->deviceType)
        return static_cast<int>(deviceType) - static_cast<int>(online->deviceType);
    if (isLatest != online->isLatest)
        return isLatest ? -1 : 1;
    return Version::compareTo(other);
}

} // namespace vantrelle::devices
