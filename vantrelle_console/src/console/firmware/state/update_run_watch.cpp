#include "console/firmware/state/update_run_watch.h"

#include "firmware_update/state/update_cubit.h"
#include "vantrelle/core/detached.h"

#include <QCoreApplication>

namespace vantrelle::console {

UpdateRunWatch& UpdateRunWatch::instance() {
    static UpdateRunWatch* watch = new UpdateRunWatch(QCoreApplication::instance());
    return *watch;
}

void UpdateRunWatch::start(std::shared_ptr<firmware::UpdateCubit> cubit) {
    ++m_running;
    emit runningChanged();
    startDetached(runToEnd(std::move(cubit), this, false), QStringLiteral("Firmware update"));
}

void UpdateRunWatch::goOnWithoutBackup(std::shared_ptr<firmware::UpdateCubit> cubit) {
    if (!cubit->canGoOnWithoutBackup())
        return;
    ++m_running;
    emit runningChanged();
    startDetached(runToEnd(std::move(cubit), this, true),
                  QStringLiteral("Firmware update without a backup"));
}

void UpdateRunWatch::setDialogOpen(bool open) {
    m_openDialogs += open ? 1 : -1;
    emit runningChanged();
}

// Owns the holder for the whole run: the dialog may close (and drop its reference) long
// before the DFU utility is done. The watch lives as long as the application.
QCoro::Task<> UpdateRunWatch::runToEnd(std::shared_ptr<firmware::UpdateCubit> cubit,
                                       UpdateRunWatch* watch, bool withoutBackup) {
    struct Ended {
        UpdateRunWatch* watch;
        ~Ended() {
            --watch->m_running;
            emit watch->runningChanged();
        }
    } ended{watch};
    if (withoutBackup)
        co_await cubit->goOnWithoutBackup();
    else
        co_await cubit->start();
}

} // namespace vantrelle::console
