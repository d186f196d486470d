#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <stdexcept>

namespace vantrelle {

// Base of every failure that outside input can cause: the device stack, the network,
// decoding and the DFU utility. State holders catch exactly this type; toString() is
// the text that failure states and log lines embed ("CommPortReadException: ...").
class RecoverableError : public std::exception {
public:
    RecoverableError(QString typeName, QString message);

    const QString& typeName() const noexcept { return m_typeName; }
    const QString& message() const noexcept { return m_message; }
    virtual QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

protected:
    // For subclasses whose text form is not "type: message".
    void setWhat(const QString& text) { m_what = text.toUtf8(); }

private:
    QString m_typeName;
    QString m_message;
    QByteArray m_what;
};

// The plain failure with a message; renders as "Exception: <message>".
class GenericException : public RecoverableError {
public:
    explicit GenericException(QString message)
        : RecoverableError(QStringLiteral("Exception"), std::move(message)) {}
};

// A wait that ran past its limit.
class TimeoutException : public RecoverableError {
public:
    explicit TimeoutException(QString message)
        : RecoverableError(QStringLiteral("TimeoutException"), std::move(message)) {}
};

// Text or data from outside that cannot be decoded (bad UTF-8, malformed JSON, ...).
class FormatException : public RecoverableError {
public:
    explicit FormatException(QString message)
        : RecoverableError(QStringLiteral("FormatException"), std::move(message)) {}
};

// Programming errors: a caller broke a precondition. They do not derive from
// RecoverableError on purpose, so that state holders never swallow them.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(QString name, QString message, QString value);

    const QString& name() const noexcept { return m_name; }
    const QString& message() const noexcept { return m_message; }
    const QString& invalidValue() const noexcept { return m_value; }
    // "Invalid argument (position): must be between -1.0 and 1.0: 1.5"
    QString toString() const;

private:
    QString m_name;
    QString m_message;
    QString m_value;
};

class RangeError : public std::out_of_range {
public:
    explicit RangeError(QString message);

    const QString& message() const noexcept { return m_message; }
    QString toString() const { return QStringLiteral("RangeError: ") + m_message; }

private:
    QString m_message;
};

// Text of any exception for log lines; recoverable errors give their own text form.
QString describeException(std::exception_ptr error);

} // namespace vantrelle
