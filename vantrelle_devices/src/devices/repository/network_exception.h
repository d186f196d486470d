#pragma once

#include "vantrelle/core/errors.h"

namespace vantrelle::devices {

// A request that failed below HTTP (refused, unresolved, TLS). The message is the
// transport's own text so that the user sees what the network layer said.
class NetworkException : public RecoverableError {
public:
    explicit NetworkException(QString message)
        : RecoverableError(QStringLiteral("NetworkException"), std::move(message)) {}
};

// A response body that went past the size the caller is prepared to hold in memory.
class ResponseTooLargeException : public RecoverableError {
public:
    explicit ResponseTooLargeException(QString message)
        : RecoverableError(QStringLiteral("ResponseTooLargeException"), std::move(message)) {}
};

} // namespace vantrelle::devices
