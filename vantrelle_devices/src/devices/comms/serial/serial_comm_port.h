#pragma once

#include "devices/comms/polled_comm_port.h"

#include <QPointer>
#include <exception>
#include <functional>

class QSocketNotifier;
struct sp_port;

namespace vantrelle::devices {

// A failed libserialport call: the library's last message and the OS error code.
class SerialLibraryException : public PortIoError {
public:
    SerialLibraryException(const QString& message, int osErrorCode);
};

// Returns `result`, or throws SerialLibraryException when it is negative and the library
// reports an OS error code; a negative result without a code is returned as it is.
int checkSerialResult(int result);

// A libserialport call made on a blocking-call thread, with the library error it raised
// (read on that thread, right after the call, where the library keeps its last error).
struct SerialCallResult {
    int value = 0;
    int osErrorCode = 0;      // read on the thread that made the call (errno is per thread)
    std::exception_ptr error; // the SerialLibraryException checkSerialResult would throw

    // What checkSerialResult gives for the call: its value, or the library error.
    int checked() const {
        if (error)
            std::rethrow_exception(error);
        return value;
    }
};

// Opening, listing and looking up ports can block for seconds (a Bluetooth port on
// Windows, a stuck tty), so those calls go through here and never block the UI thread.
// `call` runs on another thread while the caller's coroutine is suspended: it may use the
// caller's locals by reference, and nothing else the UI thread may change meanwhile.
QCoro::Task<SerialCallResult> blockingSerialCall(std::function<int()> call);

// One serial port of the machine. No line settings are applied: the pad is a USB device
// and ignores them.
class SerialCommPort : public PolledCommPort {
public:
    // Takes ownership of the library's port structure.
    explicit SerialCommPort(sp_port* port);
    ~SerialCommPort() override;
    SerialCommPort(const SerialCommPort&) = delete;
    SerialCommPort& operator=(const SerialCommPort&) = delete;

    QString id() const override;
    QString name() const override;
    bool isOpen() const override;
    QCoro::Task<bool> open() override;
    bool accessRefused() const override { return m_accessRefused; }
    bool inUseElsewhere() const override { return m_inUseElsewhere; }
    QCoro::Task<bool> close() override;
    QCoro::Task<> flush() override;

protected:
    qint64 inputWaiting() override;
    qint64 readNonBlocking(char* buffer, qint64 max) override;
    qint64 writeNonBlocking(const char* data, qint64 size) override;
    QCoro::Task<> waitForInput(std::chrono::nanoseconds limit) override;
    bool meansDeviceGone(const PortIoError& error) const override;

private:
    int handle() const;
    // Ends the read's wait on the descriptor before the descriptor closes: a notifier left
    // on a closed descriptor warns on every turn of the loop, and would watch whatever file
    // the number is given to next.
    void dropReadNotifier();
    void closePort();

    sp_port* m_port;
    bool m_opening = false;
    bool m_closeWhenOpened = false;
    bool m_accessRefused = false;
    bool m_inUseElsewhere = false;
    QPointer<QSocketNotifier> m_readNotifier;
};

} // namespace vantrelle::devices
