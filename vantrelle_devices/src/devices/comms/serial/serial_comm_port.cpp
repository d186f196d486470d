#include "devices/comms/serial/serial_comm_port.h"

#include "devices/comms/serial/exclusive_hold.h"
#include "devices/comms/wake_up.h"
#include "vantrelle/core/access_hint.h"
#include "vantrelle/core/blocking_call.h"

#include <libserialport.h>

#ifndef Q_OS_WIN
#include <QSocketNotifier>
#include <cerrno>
#endif

namespace vantrelle::devices {

SerialLibraryException::SerialLibraryException(const QString& message, int osErrorCode)
    : PortIoError(QStringLiteral("SerialLibraryException"),
                  QStringLiteral("%1 (OS error code %2)").arg(message).arg(osErrorCode),
                  osErrorCode) {}

int checkSerialResult(int result) {
    if (result >= 0)
        return result;
    const int code = sp_last_error_code();
    if (code == 0)
        return result;
    char* raw = sp_last_error_message();
    QString message = raw ? QString::fromLocal8Bit(raw).trimmed() : QString();
    if (raw)
        sp_free_error_message(raw);
    throw SerialLibraryException(message, code);
}

QCoro::Task<SerialCallResult> blockingSerialCall(std::function<int()> call) {
    co_return co_await blockingCall([call = std::move(call)] {
        SerialCallResult outcome;
        outcome.value = call();
        if (outcome.value < 0)
            outcome.osErrorCode = sp_last_error_code();
        try {
            checkSerialResult(outcome.value);
        } catch (const SerialLibraryException&) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

SerialCommPort::SerialCommPort(sp_port* port) : m_port(port) {}

SerialCommPort::~SerialCommPort() {
    if (isOpen())
        closePort();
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

int SerialCommPort::handle() const {
#ifdef Q_OS_WIN
    HANDLE h = INVALID_HANDLE_VALUE;
    if (sp_get_port_handle(m_port, &h) != SP_OK)
        return 0;
    return reinterpret_cast<intptr_t>(h) > 0 ? 1 : 0;
#else
    int fd = -1;
    if (sp_get_port_handle(m_port, &fd) != SP_OK)
        return -1;
    return fd;
#endif
}

bool SerialCommPort::isOpen() const {
    // While the library opens the port on its thread, the structure is its alone.
    return !m_opening && handle() > 0;
}

QCoro::Task<bool> SerialCommPort::open() {
    if (isOpen())
        co_return true;
    if (m_opening)
        co_return false; // one open at a time; the first one decides
    auto self = shared_from_this();
    m_opening = true;
    sp_port* const port = m_port;
    const SerialCallResult opened =
        co_await blockingSerialCall([port] { return sp_open(port, SP_MODE_READ_WRITE); });
    m_opening = false;
    const bool closeAtOnce = std::exchange(m_closeWhenOpened, false);
    m_accessRefused = opened.value != SP_OK && isAccessDeniedCode(opened.osErrorCode);
#ifdef Q_OS_WIN
    m_inUseElsewhere = false; // a held COM port is refused like a forbidden one
#else
    m_inUseElsewhere = opened.value != SP_OK && opened.osErrorCode == EBUSY;
#endif
    if (opened.value != SP_OK)
        co_return false;
    if (closeAtOnce) {
        sp_close(m_port);
        co_return false;
    }
    if (!holdExclusively(handle())) {
        sp_close(m_port);
        m_inUseElsewhere = true;
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SerialCommPort::close() {
    if (m_opening)
        m_closeWhenOpened = true; // the open in flight ends closed
    else
        closePort();
    co_return true;
}

void SerialCommPort::closePort() {
    dropReadNotifier();
    if (isOpen())
        releaseExclusiveHold(handle());
    sp_close(m_port);
}

void SerialCommPort::dropReadNotifier() {
#ifndef Q_OS_WIN
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        delete m_readNotifier.data(); // the read's timer still ends its wait
    }
#endif
}

QCoro::Task<> SerialCommPort::flush() {
    if (!m_opening)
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
    // WakeUp rounds a wait near the deadline up to a whole millisecond; a plain sleep
    // would round it down to a zero-length timer and spin until the deadline.
    co_await WakeUp(std::min<std::chrono::nanoseconds>(limit, std::chrono::milliseconds(1)),
                    nullptr);
#else
    const int fd = handle();
    if (fd <= 0) {
        co_await WakeUp(limit, nullptr);
        co_return;
    }
    co_await WakeUp(limit, [this, fd](QObject* context, std::function<void()> wake) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, std::move(wake));
        m_readNotifier = notifier;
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
