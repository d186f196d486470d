#include "firmware_update/run/settings_backup.h"

#include "devices/stepbox/backup/pad_settings.h"
#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // Named by the local time to the second; a name already taken (two runs in one second,
    // or a clock that repeats an hour) gets a number after it: a backup is never replaced.
    const QString stem = QStringLiteral("%1-%2-%3")
                             .arg(settings->deviceType)
                             .arg(settings->serialNumber)
                             .arg(QDateTime::currentDateTime().toString(
                                 QStringLiteral("yyyyMMdd-HHmmss")));
    QString path;
    try {
        if (!folder.mkpath(QStringLiteral(".")))
            throw FileWriteException(folder.path(), QStringLiteral("the folder cannot be created"));
        // The name is claimed with an empty file that only this run can have made, then
        // replaced by the backup; another program writing one at the same moment takes the
        // next number.
        for (int number = 1; path.isEmpty(); ++number) {
            const QString candidate = folder.filePath(
                number == 1 ? stem + QStringLiteral(".json")
                            : QStringLiteral("%1-%2.json").arg(stem).arg(number));
            QFile claim(candidate);
            if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                path = candidate;
            else if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
                throw FileWriteException(candidate, claim.errorString());
            else if (number >= 1000)
                throw FileWriteException(candidate, QStringLiteral("every name is taken"));
        }
        try {
            devices::writePadSettingsFile(path, *settings);
        } catch (const RecoverableError&) {
            QFile::remove(path);
            throw;
        }
    } catch (const RecoverableError& error) {
        const SettingsBackupException wrapped = backupFailure(error);
        logLine(wrapped.toString());
        throw wrapped;
    }
    logLine(QStringLiteral("Pad settings backed up to ") + path);
    co_return path;
}

} // namespace vantrelle::firmware
