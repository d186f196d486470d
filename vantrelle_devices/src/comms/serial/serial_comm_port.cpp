/*
 * Wraps one libserialport port for the polled port base: it opens and closes the port, reads and
 * writes without blocking, and waits for input. Library failures that carry an OS error code
 * become SerialLibraryException through checkSerialResult. meansDeviceGone sorts those codes into
 * a device that is gone and other errors. The port structure is owned from construction and freed
 * in the destructor.
 */
#include "comms/serial/serial_comm_port.h"

#include "comms/wake_up.h"
#include "vantrelle/core/access_hint.h"

#include <libserialport.h>
#include <qcoro/qcorotimer.h>

#ifndef Q_OS_WIN
#include <QSocketNotifier>
#include <cerrno>
#endif

namespace vantrelle::devices {

SerialLibraryException::SerialLibraryException(const QString& message, int osErrorCode)
    : PortIoError(QStringLiteral("SerialLibraryException"),
                  QStringLiteral("%1 (OS error code %2)").arg(message).arg(osErrorCode),
                  osErrorCode) {}

// For example, a result of -1 with error code 5 throws the library's message with "(OS error code
// 5)" appended, while a result of 3 comes back as 3.
int checkSerialResult(int result) {
    if (result >= 0)
        return result;
    const int code = sp_last_error_code();
    if (code == 0)
        return result;
    // The message string belongs to the caller and is freed with the library's own call before the
    // throw.
    char* raw = sp_last_error_message();
    QString message = raw ? QString::fromLocal8Bit(raw).trimmed() : QString();
    if (raw)
        sp_free_error_message(raw);
    throw SerialLibraryException(message, code);
}

SerialCommPort::SerialCommPort(sp_port* port) : m_port(port) {}

SerialCommPort::~SerialCommPort() {
    if (isOpen())
        sp_close(m_port);
    // The structure is ours for the object's whole life; without this it would leak once
    // per port and scan.
    sp_free_port(m_port);
}

QString SerialCommPort::id() const {
    const char* portName = sp_get_port_name(m_port);
    return portName ? QString::fromLocal8Bit(portName) : QStringLiteral("null");
}

QString SerialCommPort::name() const {
    return QStringLiteral("    serial[\n      name:") + id() + QLatin1Char(']');
}

// Returns the file descriptor on POSIX and only 1 or 0 on Windows, so that isOpen's "greater than
// zero" test works on both.
int SerialCommPort::handle() const {
#ifdef Q_OS_WIN
    HANDLE h = INVALID_HANDLE_VALUE;
    if (sp_get_port_handle(m_port, &h) != SP_OK)
        return 0;
    // INVALID_HANDLE_VALUE, read as a signed integer, is negative and therefore counts as closed.
    return reinterpret_cast<intptr_t>(h) > 0 ? 1 : 0;
#else
    int fd = -1;
    if (sp_get_port_handle(m_port, &fd) != SP_OK)
        return -1;
    return fd;
#endif
}

bool SerialCommPort::isOpen() const {
    return handle() > 0;
}

QCoro::Task<bool> SerialCommPort::open() {
    if (isOpen())
        co_return true;
    const bool opened = sp_open(m_port, SP_MODE_READ_WRITE) == SP_OK;
    // The flag is recomputed on every open that is not already open, so a later success clears an
    // earlier refusal.
    m_accessRefused = !opened && isAccessDeniedCode(sp_last_error_code());
    co_return opened;
}

QCoro::Task<bool> SerialCommPort::close() {
    sp_close(m_port);
    co_return true;
}

QCoro::Task<> SerialCommPort::flush() {
    sp_flush(m_port, SP_BUF_BOTH);
    co_return;
}

qint64 SerialCommPort::inputWaiting() {
    return sp_input_waiting(m_port);
}

qint64 SerialCommPort::readNonBlocking(char* buffer, qint64 max) {
    return checkSerialResult(sp_nonblocking_read(m_port, buffer, static_cast<size_t>(max)));
}

qint64 SerialCommPort::writeNonBlocking(const char* data, qint64 size) {
    return checkSerialResult(sp_nonblocking_write(m_port, data, static_cast<size_t>(size)));
}

QCoro::Task<> SerialCommPort::waitForInput(std::chrono::nanoseconds limit) {
#ifdef Q_OS_WIN
    // No readiness notification for COM handles here: poll with a precise short timer.
    co_await QCoro::sleepFor(
        std::min<std::chrono::nanoseconds>(limit, std::chrono::milliseconds(1)));
#else
    const int fd = handle();
    // Without a descriptor there is nothing to watch, so the wait lasts the whole limit.
    if (fd <= 0) {
        co_await QCoro::sleepFor(limit);
        co_return;
    }
    co_await WakeUp(limit, [fd](QObject* context, std::function<void()> wake) {
        // The notifier is parented to the context WakeUp passes in, so Qt deletes it with that
        // context.
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, std::move(wake));
    });
#endif
}

bool SerialCommPort::meansDeviceGone(const PortIoError& error) const {
    const int code = error.osErrorCode();
    // 22 is what Windows reports for a removed USB serial device (ERROR_BAD_COMMAND).
    if (code == 22)
        return true;
#ifndef Q_OS_WIN
    // A USB serial device unplugged under Linux: reads fail with EIO, ENXIO or ENODEV.
    return code == EIO || code == ENXIO || code == ENODEV;
#else
    return false;
#endif
}

} // namespace vantrelle::devices
