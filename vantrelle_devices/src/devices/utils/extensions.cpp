/*
 * Formats a byte array as its unsigned decimal values, comma-separated in brackets; an empty array
 * gives "[]".
 */
#include "devices/utils/extensions.h"

namespace vantrelle::devices {

QString byteListToString(const QByteArray& bytes) {
    QString text;
    text.reserve(2 + bytes.size() * 5);
    text += QLatin1Char('[');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        // Without the cast, bytes above 127 would print as negative numbers.
        text += QString::number(static_cast<std::uint8_t>(bytes.at(i)));
    }
    text += QLatin1Char(']');
    return text;
}

} // namespace vantrelle::devices
