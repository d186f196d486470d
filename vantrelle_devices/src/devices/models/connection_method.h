/*
 * Connection kinds and their display text; every value other than usb prints as the unknown
 * string.
 */
#pragma once

#include <QString>

namespace vantrelle::devices {

enum class ConnectionMethod { usb, unknown };

inline QString toString(ConnectionMethod method) {
    return method == ConnectionMethod::usb ? QStringLiteral("ConnectionMethod.usb")
                                           : QStringLiteral("ConnectionMethod.unknown");
}

} // namespace vantrelle::devices
