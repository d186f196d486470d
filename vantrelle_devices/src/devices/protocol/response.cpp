/*
 * Formats an Ack's payload for logs, the byte list text coming from byteListToString.
 */
#include "devices/protocol/response.h"

#include "devices/utils/extensions.h"

namespace vantrelle::devices {

QString Ack::toString() const {
    return QStringLiteral("Ack { payload: ") + byteListToString(m_payload) + QStringLiteral(" }");
}

} // namespace vantrelle::devices
