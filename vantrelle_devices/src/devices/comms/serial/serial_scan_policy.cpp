/*
 * Formats and parses USB identifiers, builds the pad's identifier list once from the build
 * setting, and uses it to decide which listed serial ports a scan may open.
 */
#include "devices/comms/serial/serial_scan_policy.h"

#include <QStringList>
#include <algorithm>

namespace vantrelle::devices {

QString UsbId::toString() const {
    return QStringLiteral("%1:%2")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'));
}

std::optional<UsbId> UsbId::parse(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    quint16 numbers[2] = {};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toUShort(&ok, 16);
        // The length check rejects fields that toUShort accepts, such as "483" in "483:5740" or a
        // five-digit field.
        if (!ok || parts[i].size() != 4)
            return std::nullopt;
    }
    return UsbId{numbers[0], numbers[1]};
}

const std::vector<UsbId>& padUsbIds() {
    // Built on the first call only; entries that fail to parse are skipped, so they match no port.
    static const std::vector<UsbId> ids = [] {
        std::vector<UsbId> result;
        // "VVVV:PPPP,VVVV:PPPP", checked when the build was configured.
        const QStringList listed =
            QStringLiteral(VANTRELLE_PAD_USB_IDS).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& text : listed)
            if (const auto id = UsbId::parse(text))
                result.push_back(*id);
        return result;
    }();
    return ids;
}

bool SerialScanPolicy::admits(std::optional<UsbId> usbId) const {
    if (everyPort())
        return true;
    // A port without an identity is admitted only when every port is allowed.
    return usbId && std::find(m_padIds.begin(), m_padIds.end(), *usbId) != m_padIds.end();
}

} // namespace vantrelle::devices
