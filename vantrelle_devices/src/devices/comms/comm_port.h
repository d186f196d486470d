#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrelle::devices {

// A byte pipe to one device. Owned through std::shared_ptr: every coroutine of a port
// keeps the port alive while it is suspended.
class CommPort : public std::enable_shared_from_this<CommPort> {
public:
    virtual ~CommPort() = default;

    // The identifier of the device everywhere above this layer.
    virtual QString id() const = 0;
    // Multi-line display form for log lines.
    virtual QString name() const = 0;
    virtual bool isOpen() const = 0;

    virtual QCoro::Task<bool> open() = 0;
    // True when the last open() failed because the system does not let this user open
    // the port (rather than the port being busy or gone).
    virtual bool accessRefused() const { return false; }
    // True when the last open() failed because another program holds the port.
    virtual bool inUseElsewhere() const { return false; }
    virtual QCoro::Task<bool> close() = 0;
    // Drops unread input and unsent output; never fails.
    virtual QCoro::Task<> flush() = 0;
    // Exactly `length` bytes, or CommPortTimeoutException once more than `timeout` passed.
    virtual QCoro::Task<QByteArray> read(int length, std::chrono::milliseconds timeout) = 0;
    // The number of bytes accepted, which may be fewer than given.
    virtual QCoro::Task<int> write(QByteArray data) = 0;
};

using CommPortPtr = std::shared_ptr<CommPort>;

} // namespace vantrelle::devices
