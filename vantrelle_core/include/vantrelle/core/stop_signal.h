#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrelle {

// Turns SIGINT and SIGTERM into an event-loop event, so that a program can leave through
// its normal path (a watch closes its device, the console its window and settings)
// instead of dying mid-way. A signal handler may only write to a descriptor; the loop
// reads the other end of the pipe. Unix only: elsewhere install() says false.
class StopSignal : public QObject {
    Q_OBJECT
public:
    StopSignal();
    ~StopSignal() override;

    // Catches SIGINT and SIGTERM from now on; false when the pipe or the handlers could
    // not be set up (the default handling then stays).
    bool install();

    bool requested() const { return m_requested; }

    // Waits `duration`, or less when a stop is requested meanwhile. Only one coroutine
    // may wait at a time.
    QCoro::Task<> sleep(std::chrono::milliseconds duration);

signals:
    void stopRequested();

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_requested = false;
};

} // namespace vantrelle
