#pragma once

#include "comms/polled_comm_port.h"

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

    sp_port* m_port;
    bool m_accessRefused = false;
};

} // namespace vantrelle::devices
