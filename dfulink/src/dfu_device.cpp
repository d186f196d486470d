/*
 * Builds a DfuDevice from its listed fields and formats those fields for diagnostics, with the
 * three USB identifiers as four hex digits and the text fields in double quotes.
 */
#include "dfu_device.h"

namespace dfulink {

DfuDevice::DfuDevice(DfuDeviceFields fields) : m_fields(std::move(fields)) {}

DfuDevice::~DfuDevice() = default;

QString toHex4(quint16 value) {
    // Pads with zeros to width 4 in base 16, so 0x483 gives "0483"; a quint16 never needs more
    // than four digits.
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString DfuDevice::toString() const {
    const auto quoted = [](const QString& text) { return u'"' + text + u'"'; };
    return QStringLiteral("DfuDevice{vendorId: ") + toHex4(m_fields.vendorId) +
           QStringLiteral(", productId: ") + toHex4(m_fields.productId) +
           QStringLiteral(", bcdDevice: ") + toHex4(m_fields.bcdDevice) +
           QStringLiteral(", deviceNumber: ") + QString::number(m_fields.deviceNumber) +
           QStringLiteral(", configuration: ") + QString::number(m_fields.configuration) +
           QStringLiteral(", interface: ") + QString::number(m_fields.interface) +
           QStringLiteral(", path: ") + quoted(m_fields.path) +
           QStringLiteral(", alternateSetting: ") + QString::number(m_fields.alternateSetting) +
           QStringLiteral(", name: ") + quoted(m_fields.name) + QStringLiteral(", serial: ") +
           quoted(m_fields.serial) + u'}';
}

} // namespace dfulink
