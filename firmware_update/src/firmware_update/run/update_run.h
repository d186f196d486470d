#pragma once

#include "firmware_update/image/image_download.h"
#include "firmware_update/models/updatable_device.h"
#include "firmware_update/models/update_mode.h"
#include "firmware_update/state/update_state.h"
#include "devices/models/online_version.h"

#include <QSslConfiguration>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::firmware {

struct UpdateSettings {
    // Where the online image and the pad's settings backup are stored; the application
    // data folder when empty.
    QString downloadDirectory;
    // For fetching the online image; the process's default configuration when none.
    std::optional<QSslConfiguration> tls;
    DownloadLimits downloadLimits;
    // Switch a pad without saving its settings first (the user chose so after a backup
    // failed).
    bool skipBackup = false;
};

struct UpdateRequest {
    UpdatableDevice device;
    UpdateMode mode = UpdateMode::onlineVersion;
    std::optional<QString> file;
    std::optional<devices::OnlineVersion> onlineVersion;
    UpdateSettings settings;
};

// The text a run fails with while another one is still writing.
QString anotherUpdateRunningText();

// Whether a run is going on anywhere in the process.
bool isUpdateRunning();

// Whether the DFU utility of a run is writing a device now: stopping the program then can
// leave the device in DFU mode with a half-written flash.
bool isDeviceBeingWritten();

// The text a run fails with when no DFU platform could be installed at start-up.
QString noDfuPlatformText();

// One update run to its end: fetches or prepares the image, switches a pad into DFU
// mode, writes the image and reports every state through `publish`. Everything it uses
// (the request, the log, the image, the device) lives in the coroutine, so whoever
// started it may go away meanwhile. Only one run goes on at a time in the process; a
// second one fails at once without touching any device.
QCoro::Task<> runUpdate(UpdateRequest request, std::function<void(UpdateState)> publish);

} // namespace vantrelle::firmware
