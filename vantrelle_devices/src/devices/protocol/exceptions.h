/*
 * Recoverable errors from the protocol layer: a full command queue, a reply that fails its
 * checksum, and a pad's refusal. The refusal keeps the whole Nack, so callers can read its code
 * and payload.
 */
#pragma once

#include "devices/protocol/nack.h"
#include "vantrelle/core/errors.h"

namespace vantrelle::devices {

class CommandQueueFullException : public RecoverableError {
public:
    CommandQueueFullException()
        : RecoverableError(QStringLiteral("CommandQueueFullException"),
                           QStringLiteral("Command queue is full. Command rejected.")) {}
};

class InvalidChecksum : public RecoverableError {
public:
    InvalidChecksum()
        : RecoverableError(QStringLiteral("InvalidChecksum"),
                           QStringLiteral("Received response packet with invalid checksum.")) {}
};

// The pad refused the command; the text shows the refusal's code and description.
class NackException : public RecoverableError {
public:
    explicit NackException(Nack nack)
        : RecoverableError(QStringLiteral("NackException"), nack.code().toString()),
          m_nack(std::move(nack)) {}

    const Nack& nack() const { return m_nack; }

private:
    Nack m_nack;
};

} // namespace vantrelle::devices
