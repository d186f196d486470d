#pragma once

#include "vantrelle/core/errors.h"

namespace vantrelle::devices {

class CommPortNotOpenException : public RecoverableError {
public:
    CommPortNotOpenException()
        : RecoverableError(QStringLiteral("CommPortNotOpenException"),
                           QStringLiteral("The communication port is not open!")) {}
};

class CommPortReadException : public RecoverableError {
public:
    explicit CommPortReadException(QString message)
        : RecoverableError(QStringLiteral("CommPortReadException"), std::move(message)) {}
};

class CommPortWriteException : public RecoverableError {
public:
    explicit CommPortWriteException(QString message)
        : RecoverableError(QStringLiteral("CommPortWriteException"), std::move(message)) {}
};

class CommPortTimeoutException : public RecoverableError {
public:
    explicit CommPortTimeoutException(QString message)
        : RecoverableError(QStringLiteral("CommPortTimeoutException"), std::move(message)) {}
};

// A failed call into the transport underneath a port (the serial library, a socket),
// with the operating system's error code when there is one.
class PortIoError : public RecoverableError {
public:
    PortIoError(QString typeName, QString message, int osErrorCode)
        : RecoverableError(std::move(typeName), std::move(message)), m_osErrorCode(osErrorCode) {}

    int osErrorCode() const { return m_osErrorCode; }

private:
    int m_osErrorCode;
};

} // namespace vantrelle::devices
