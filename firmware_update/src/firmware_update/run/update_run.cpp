#include "firmware_update/run/update_run.h"

#include "dfu_device.h"
#include "dfu_platform_interface.h"
#include "firmware_update/image/firmware_image.h"
#include "firmware_update/image/image_download.h"
#include "firmware_update/run/dfu_mode_switch.h"
#include "firmware_update/run/settings_backup.h"
#include "vantrelle/core/errors.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace vantrelle::firmware {

namespace {

int runningUpdates = 0;
int writingUpdates = 0;

// Counts a run (or its write) from its start to its end, whatever way it ends.
class Counted {
public:
    explicit Counted(int& count) : m_count(count) { ++m_count; }
    ~Counted() { --m_count; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

private:
    int& m_count;
};

QString stepNameOf(const dfulink::DfuProgressUpdate& update) {
    switch (update.step()) {
    case 0:
        return QStringLiteral("Initializing updater");
    case 1:
        return QStringLiteral("Erasing flash");
    default:
        return QStringLiteral("Writing firmware");
    }
}

QString downloadDirectoryOf(const UpdateSettings& settings) {
    if (!settings.downloadDirectory.isEmpty())
        return settings.downloadDirectory;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

QString anotherUpdateRunningText() {
    return QStringLiteral("Another firmware update is still running. Wait until it has ended "
                          "before starting a new one.");
}

bool isUpdateRunning() {
    return runningUpdates > 0;
}

bool isDeviceBeingWritten() {
    return writingUpdates > 0;
}

QString noDfuPlatformText() {
    return QStringLiteral("Devices in DFU mode cannot be reached: the DFU component did not load "
                          "at start-up (see the diagnostic log). Nothing was changed on the "
                          "device.");
}

QCoro::Task<> runUpdate(UpdateRequest request, std::function<void(UpdateState)> publish) {
    const bool online = request.mode == UpdateMode::onlineVersion;
    if (online && !request.onlineVersion) {
        publish(UpdateFailed{QStringLiteral("No online version provided")});
        co_return;
    }
    // A closed dialog leaves its run going; a second utility on the same device would
    // interleave two writes.
    if (isUpdateRunning()) {
        publish(UpdateFailed{anotherUpdateRunningText()});
        co_return;
    }
    // Without it the pad would be sent to its bootloader and never found again.
    if (!dfulink::DfuPlatform::isInstalled()) {
        publish(UpdateFailed{noDfuPlatformText()});
        co_return;
    }
    const Counted running(runningUpdates);

    const int totalSteps = online ? 5 : 4;
    const int offset = online ? 1 : 0;
    QString log;
    try {
        FirmwareImage image;
        if (online) {
            const devices::OnlineVersion& version = *request.onlineVersion;
            log += QStringLiteral("Downloading firmware from ") + version.url +
                   QStringLiteral("...\n");
            publish(UpdateInProgress{0, QStringLiteral("Downloading firmware..."), -1.0, 5, log});
            const QString directory = downloadDirectoryOf(request.settings);
            const QSslConfiguration tls =
                request.settings.tls.value_or(QSslConfiguration::defaultConfiguration());
            const std::optional<FirmwareImage> fetched =
                co_await downloadOnlineImage(version, directory, tls,
                                             request.settings.downloadLimits);
            if (!fetched) {
                publish(UpdateFailed{QStringLiteral("Failed to download firmware")});
                co_return;
            }
            image = *fetched;
        } else {
            if (!request.file)
                throw GenericException(QStringLiteral("No local file provided"));
            // Checked, and copied or converted to a file of the run's own, before a pad is
            // sent to its bootloader: a bad file leaves the pad as it was, and a file changed
            // meanwhile changes nothing of what is written.
            image = prepareLocalImage(*request.file);
        }

        std::shared_ptr<const dfulink::DfuDevice> dfuDevice;
        if (const auto* pad = std::get_if<VantrelleUpdatableDevice>(&request.device)) {
            log += QStringLiteral("Switching to DFU mode...\n");
            publish(UpdateInProgress{offset, QStringLiteral("Switching to DFU mode"), -1.0,
                                     totalSteps, log});
            // The pad may come back from its bootloader with factory curves: no switch
            // without a backup, unless the user said so.
            if (request.settings.skipBackup) {
                log += QStringLiteral("Going on without a backup of the pad's settings.\n");
            } else {
                // Named in the backup, so that a list of backups can say which update each
                // one came before.
                const std::optional<QString> updateTo =
                    online ? std::optional(request.onlineVersion->toString())
                           : std::optional(QFileInfo(*request.file).fileName());
                try {
                    const QString backup = co_await backUpPadSettings(
                        pad->device, downloadDirectoryOf(request.settings), updateTo);
                    log += QStringLiteral("Pad settings backed up to ") + backup + u'\n';
                } catch (const SettingsBackupException& error) {
                    publish(UpdateFailed{error.toString() +
                                             QStringLiteral("\nThe pad was not switched to DFU "
                                                            "mode; nothing was changed on it."),
                                         true});
                    co_return;
                }
            }
            publish(UpdateInProgress{offset, QStringLiteral("Switching to DFU mode"), -1.0,
                                     totalSteps, log});
            dfuDevice = co_await switchToDfuMode(pad->device);
        } else {
            dfuDevice = std::get<DfuUpdatableDevice>(request.device).device;
        }
        checkImageFits(image, *dfuDevice);

        const dfulink::DfuProgressCallback onProgress =
            [&log, &publish, offset, totalSteps](const dfulink::DfuProgressUpdate& update) {
                log += update.message() + QLatin1Char('\n');
                publish(UpdateInProgress{update.step() + offset + 1, stepNameOf(update),
                                         update.stepProgress(), totalSteps, log});
            };
        // The run's own file is read back right before the utility gets it: only a program
        // of the same user could have touched it while the pad was switching, and then
        // nothing is written.
        checkImageUnchanged(image);
        {
            const Counted writing(writingUpdates);
            co_await dfuDevice->download(image.path, image.address, onProgress);
        }
        publish(UpdateDone{{totalSteps, QStringLiteral("Update done"), 1.0, totalSteps, log}});
    } catch (const RecoverableError& error) {
        publish(UpdateFailed{error.toString()});
    } catch (...) {
        // A fault of ours still ends the run where the user can see it; the error itself
        // goes on to whoever started the run, which logs it.
        publish(UpdateFailed{QStringLiteral("Internal error: ") +
                             describeException(std::current_exception())});
        throw;
    }
}

} // namespace vantrelle::firmware
