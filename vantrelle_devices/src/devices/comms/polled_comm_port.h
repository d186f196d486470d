#pragma once

#include "devices/comms/comm_port.h"
#include "devices/comms/comm_port_exceptions.h"

namespace vantrelle::devices {

// The read and write algorithms shared by every transport: collect exactly the bytes
// asked for within the limit, taking only what is missing so that the next frame stays
// queued below us, and write in at most two non-blocking attempts. Transports supply
// the primitive calls and a way to sleep until input may have arrived.
class PolledCommPort : public CommPort {
public:
    QCoro::Task<QByteArray> read(int length, std::chrono::milliseconds timeout) override;
    QCoro::Task<int> write(QByteArray data) override;

protected:
    // Bytes ready to read; a negative value counts as none.
    virtual qint64 inputWaiting() = 0;
    // Non-blocking read of at most `max` bytes; throws PortIoError.
    virtual qint64 readNonBlocking(char* buffer, qint64 max) = 0;
    // Non-blocking write; the count accepted. Throws PortIoError.
    virtual qint64 writeNonBlocking(const char* data, qint64 size) = 0;
    // Returns once input may be waiting, or after `limit` at the latest.
    virtual QCoro::Task<> waitForInput(std::chrono::nanoseconds limit) = 0;
    // Whether the error means the device is gone, so that the port closes itself.
    virtual bool meansDeviceGone(const PortIoError& error) const = 0;

private:
    void closeIfDeviceGone(const PortIoError& error);
};

} // namespace vantrelle::devices
