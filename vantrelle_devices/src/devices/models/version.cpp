/*
 * Field-by-field ordering and dotted text for versions. compareTo stops at the first field that
 * differs, so 2.0.0 against 1.9.9 gives 1 from the major numbers alone.
 */
#include "devices/models/version.h"

namespace vantrelle::devices {

int Version::compareTo(const Version& other) const {
    auto sign = [](int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); };
    if (major != other.major)
        return sign(major, other.major);
    if (minor != other.minor)
        return sign(minor, other.minor);
    return sign(patch, other.patch);
}

QString Version::toString() const {
    // For example, major 1, minor 4 and patch 12 print as "1.4.12".
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

} // namespace vantrelle::devices
