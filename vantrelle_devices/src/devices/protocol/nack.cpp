/*
 * Text forms of a pad's refusal. A code is mapped to a fixed description, and a Nack is printed
 * with its code, description and payload bytes.
 */
#include "devices/protocol/nack.h"

#include "devices/utils/extensions.h"

namespace vantrelle::devices {

QString NackErrorCode::decription() const {
    switch (m_code) {
    case 0x00:
        return QStringLiteral("Invalid checksum");
    case 0x01:
        return QStringLiteral("Bad command");
    case 0x02:
        return QStringLiteral("Unknown command");
    case 0x03:
        return QStringLiteral("Not implemented");
    case 0x04:
        return QStringLiteral("Not supported");
    case 0x05:
        return QStringLiteral("Busy");
    case 0x06:
        return QStringLiteral("Generic error");
    case 0x07:
        return QStringLiteral("Out of range");
    default:
        // Codes outside 0x00 to 0x07 still get text, in lowercase hex with no prefix; for example,
        // 0x1a gives "Unknown error code: 1a".
        return QStringLiteral("Unknown error code: ") + QString::number(m_code, 16);
    }
}

QString NackErrorCode::toString() const {
    // Unlike Nack::toString, this one shows the code through toHexString.
    return QStringLiteral("NACK { code: ") + toHexString(m_code) + QStringLiteral(" desc: ") +
           decription();
}

QString Nack::toString() const {
    return QStringLiteral("Nack { code: %1 desc: %2, payload: %3 }")
        .arg(m_code.code())
        .arg(m_code.decription(), byteListToString(m_payload));
}

} // namespace vantrelle::devices
