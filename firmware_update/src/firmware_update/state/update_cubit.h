#pragma once

#include "firmware_update/models/updatable_device.h"
#include "firmware_update/models/update_mode.h"
#include "firmware_update/run/update_run.h"
#include "devices/models/online_version.h"
#include "vantrelle/core/cubit.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::firmware {

// One update run, from the image to "Update done", for the dialog that shows it. A run that
// stopped because the pad's settings could not be backed up may be run once more without
// the backup, at the user's word. The run outlives the holder: closing it (the dialog went away) only drops the states that
// arrive later, while the run keeps its own data to its end.
class UpdateCubit : public Cubit<UpdateState> {
    Q_OBJECT
public:
    UpdateCubit(UpdatableDevice device, UpdateMode mode, std::optional<QString> file,
                std::optional<devices::OnlineVersion> onlineVersion,
                UpdateSettings settings = {}, QObject* parent = nullptr);

    // Runs the update and returns when it has ended. Runs at most once per holder, and
    // not at all once the holder is closed.
    QCoro::Task<> start();

    // Whether the run stopped before the switch because the pad's settings could not be
    // backed up, so that it may go on without a backup.
    bool canGoOnWithoutBackup() const;
    // Runs the update again after such a stop, this time without a backup; does nothing
    // in any other state. Returns when that run has ended.
    QCoro::Task<> goOnWithoutBackup();

private:
    QCoro::Task<> run();

    UpdateRequest m_request;
    bool m_started = false;
};

} // namespace vantrelle::firmware
