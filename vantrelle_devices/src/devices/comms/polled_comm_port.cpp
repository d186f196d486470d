#include "devices/comms/polled_comm_port.h"

#include "devices/comms/wake_up.h"

#include <QElapsedTimer>

namespace vantrelle::devices {
namespace {
// After a wake-up that brought nothing readable (a transport that signals readiness
// while its own byte count keeps failing) we fall back to a short sleep, so that such a
// port can never spin the thread until its deadline. (WakeUp rounds the last bit before
// the deadline up to a millisecond; QCoro's sleep would round it down to nothing.)
constexpr std::chrono::milliseconds kIdlePause{1};
} // namespace

QCoro::Task<QByteArray> PolledCommPort::read(int length, std::chrono::milliseconds timeout) {
    if (!isOpen())
        throw CommPortNotOpenException();
    auto self = shared_from_this();
    const std::chrono::nanoseconds limit = timeout;

    QByteArray buffer;
    buffer.reserve(length);
    QElapsedTimer stopwatch;
    stopwatch.start();
    bool lastWaitBroughtNothing = false;
    try {
        for (;;) {
            if (buffer.size() >= length)
                co_return buffer;
            const qint64 before = buffer.size();
            if (inputWaiting() > 0) {
                const qint64 missing = length - buffer.size();
                buffer.resize(before + missing);
                const qint64 got = readNonBlocking(buffer.data() + before, missing);
                buffer.resize(before + std::clamp<qint64>(got, 0, missing));
            }
            const std::chrono::nanoseconds elapsed{stopwatch.nsecsElapsed()};
            // Strictly after the limit: a read that ends exactly on time still succeeds,
            // and a pass that completes the buffer too late still times out.
            if (elapsed > limit)
                throw CommPortTimeoutException(
                    QStringLiteral("Timeout while reading from comm port"));
            if (buffer.size() >= length)
                continue;
            // Sleep until input arrives or until just past the deadline.
            const auto left = limit - elapsed + std::chrono::microseconds(200);
            if (lastWaitBroughtNothing && buffer.size() == before)
                co_await WakeUp(std::min<std::chrono::nanoseconds>(kIdlePause, left), nullptr);
            else
                co_await waitForInput(left);
            lastWaitBroughtNothing = buffer.size() == before;
        }
    } catch (const PortIoError& error) {
        closeIfDeviceGone(error);
        throw CommPortReadException(QStringLiteral("Error while reading from comm port. Cause: ") +
                                    error.toString());
    }
}

QCoro::Task<int> PolledCommPort::write(QByteArray data) {
    if (!isOpen())
        throw CommPortNotOpenException();
    auto self = shared_from_this();
    try {
        // A negative count without an error code means "nothing accepted", never a
        // position to resume from.
        qint64 written = std::max<qint64>(0, writeNonBlocking(data.constData(), data.size()));
        if (written < data.size())
            written += std::max<qint64>(
                0, writeNonBlocking(data.constData() + written, data.size() - written));
        co_return static_cast<int>(written);
    } catch (const PortIoError& error) {
        closeIfDeviceGone(error);
        throw CommPortWriteException(QStringLiteral("Error while writing to comm port. Cause: ") +
                                     error.toString());
    }
}

void PolledCommPort::closeIfDeviceGone(const PortIoError& error) {
    if (meansDeviceGone(error))
        close(); // completes at once; the layers above see isOpen turn false
}

} // namespace vantrelle::devices
