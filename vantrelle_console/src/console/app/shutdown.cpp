#include "console/app/shutdown.h"

#include "firmware_update/run/update_run.h"
#include "devices/repository/https_get.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace vantrelle::console {

void quitOnceIdle(std::unique_ptr<QWidget> window, std::chrono::milliseconds limit) {
    if (window) {
        window->hide();
        window.release()->deleteLater();
    }

    // Detached work reports no end of its own; a short poll is plenty for a few hundred
    // milliseconds at exit.
    auto* poll = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, limit] {
        // Again on every turn: a screen may have started a request while it was going.
        devices::abortPendingHttpsGets();
        const int running = detachedTasksRunning();
        if (running > 0 && clock->elapsed() < limit.count())
            return;
        if (running > 0)
            logLine(QStringLiteral("Leaving with %1 unfinished background task(s)").arg(running));
        if (firmware::isDeviceBeingWritten())
            logLine(QStringLiteral("Leaving while the DFU utility is still writing a pad: the "
                                   "utility is stopped and the pad may stay in DFU mode. Update "
                                   "it again from the firmware screen."));
        poll->stop();
        poll->deleteLater();
        QCoreApplication::quit();
    });
    poll->start(10);
}

} // namespace vantrelle::console
