#include "firmware_update/run/settings_backup.h"

#include "devices/stepbox/backup/pad_settings.h"
#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/log.h"

#include <QDateTime>
#include <QDir>
#include <optional>

namespace vantrelle::firmware {

namespace {
SettingsBackupException backupFailure(const RecoverableError& cause) {
    return SettingsBackupException(
        QStringLiteral("The pad's settings could not be backed up. Cause: ") + cause.toString());
}
} // namespace

QCoro::Task<QString> backUpPadSettings(std::shared_ptr<devices::StepboxDevice> pad,
                                       QString directory, std::optional<QString> updateTo) {
    std::optional<devices::PadSettings> settings;
    std::optional<SettingsBackupException> failure;
    try {
        const bool opened = co_await pad->open();
        if (!opened)
            throw GenericException(QStringLiteral("Failed to open communication with the device!"));
        devices::PadSettings read = co_await devices::readPadSettings(pad);
        settings = std::move(read);
    } catch (const RecoverableError& error) {
        failure = backupFailure(error);
    }
    try {
        co_await pad->close();
    } catch (const RecoverableError& error) {
        logLine(QStringLiteral("Closing the pad after its backup failed: ") + error.toString());
    }
    if (failure) {
        logLine(failure->toString());
        throw *failure;
    }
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
            throw FileWriteException(folder.path(), QStringLiteral("the folder cannot be created"));
        devices::writePadSettingsFile(path, *settings);
    } catch (const RecoverableError& error) {
        const SettingsBackupException wrapped = backupFailure(error);
        logLine(wrapped.toString());
        throw wrapped;
    }
    logLine(QStringLiteral("Pad settings backed up to ") + path);
    co_return path;
}

} // namespace vantrelle::firmware
