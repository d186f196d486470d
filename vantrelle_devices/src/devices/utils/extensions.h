#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace vantrelle::devices {

// "0x" and lowercase hex without leading zeros: 0 -> "0x0", 255 -> "0xff".
inline QString toHexString(std::int64_t value) {
    return QStringLiteral("0x") + QString::number(value, 16);
}

// "[1, 0, 255]", the way byte lists appear in the link's text forms.
QString byteListToString(const QByteArray& bytes);

} // namespace vantrelle::devices
