/*
 * Builds each error's text once, at construction, and turns any caught exception into a line ready
 * for the log.
 */
#include "vantrelle/core/errors.h"

namespace vantrelle {

RecoverableError::RecoverableError(QString typeName, QString message)
    : m_typeName(std::move(typeName)), m_message(std::move(message)) {
    // The text is stored as UTF-8 so what() can return a pointer that lives as long as the error.
    // toString() reads the same bytes, so setWhat changes both.
    m_what = (m_typeName + QStringLiteral(": ") + m_message).toUtf8();
}

QString RecoverableError::toString() const {
    return QString::fromUtf8(m_what);
}

// Name "count", message "must be positive" and value "-1" give "Invalid argument (count): must be
// positive: -1".
ArgumentError::ArgumentError(QString name, QString message, QString value)
    : std::invalid_argument(
          QStringLiteral("Invalid argument (%1): %2: %3").arg(name, message, value).toStdString()),
      m_name(std::move(name)), m_message(std::move(message)), m_value(std::move(value)) {}

QString ArgumentError::toString() const {
    return QString::fromStdString(what());
}

RangeError::RangeError(QString message)
    : std::out_of_range(("RangeError: " + message).toStdString()), m_message(std::move(message)) {}

// Rethrows to reach the most specific handler: the three error kinds defined here come before the
// generic std::exception, and anything else becomes "unknown error".
QString describeException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RecoverableError& e) {
        return e.toString();
    } catch (const ArgumentError& e) {
        return e.toString();
    } catch (const RangeError& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace vantrelle
