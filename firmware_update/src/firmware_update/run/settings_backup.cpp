#include "firmware_update/run/settings_backup.h"

#include "devices/stepbox/backup/pad_settings.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <QDateTime>
#include <QDir>
#include <exception>

namespace vantrelle::firmware {

QCoro::Task<std::optional<QString>> backUpPadSettings(std::shared_ptr<devices::StepboxDevice> pad,
                                                      QString directory,
                                                      std::optional<QString> updateTo) {
    std::optional<devices::PadSettings> settings;
    try {
        const bool opened = co_await pad->open();
        if (!opened)
            throw GenericException(QStringLiteral("Failed to open communication with the device!"));
        devices::PadSettings read = co_await devices::readPadSettings(pad);
        settings = std::move(read);
    } catch (const RecoverableError& error) {
        logLine(QStringLiteral("Could not back up the pad's settings: ") + error.toString());
    }
    try {
        co_await pad->close();
    } catch (const RecoverableError& error) {
        logLine(QStringLiteral("Closing the pad after its backup failed: ") + error.toString());
    }
    if (!settings)
        co_return std::nullopt;
    settings->updateTo = updateTo;

    const QDir folder(QDir(directory).filePath(QStringLiteral("backups")));
    // Seconds in the name: two updates of one pad in a row must not overwrite the backup
    // taken before the first.
    const QString path = folder.filePath(
        QStringLiteral("%1-%2-%3.json")
            .arg(settings->deviceType)
            .arg(settings->serialNumber)
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    try {
        if (!folder.mkpath(QStringLiteral(".")))
            throw GenericException(QStringLiteral("Could not create ") + folder.path());
        devices::writePadSettingsFile(path, *settings);
    } catch (const RecoverableError& error) {
        logLine(QStringLiteral("Could not back up the pad's settings: ") + error.toString());
        co_return std::nullopt;
    }
    logLine(QStringLiteral("Pad settings backed up to ") + path);
    co_return path;
}

} // namespace vantrelle::firmware
