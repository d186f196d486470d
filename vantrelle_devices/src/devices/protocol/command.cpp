/*
 * Command text for logs. An absent payload prints as "null", which sets it apart from an empty
 * payload.
 */
#include "devices/protocol/command.h"

#include "devices/utils/extensions.h"

namespace vantrelle::devices {

QString Command::toString() const {
    return QStringLiteral("Command { commandId: %1, payload: %2 }")
        .arg(m_commandId)
        .arg(m_payload ? byteListToString(*m_payload) : QStringLiteral("null"));
}

} // namespace vantrelle::devices
