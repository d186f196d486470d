#pragma once

#include "devices/stepbox/stepbox_device.h"
#include "vantrelle/core/errors.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::firmware {

// The pad's settings could not be saved before its update; the message says why.
class SettingsBackupException : public RecoverableError {
public:
    explicit SettingsBackupException(QString message)
        : RecoverableError(QStringLiteral("SettingsBackupException"), std::move(message)) {}
};

// Saves a pad's settings before an update resets them: opens the pad, reads its identity,
// alias and curves, closes it again and writes them to
// `directory`/backups/stepbox-SERIAL-YYYYMMDD-HHMMSS.json, whose path it returns (and
// names on one log line). A backup that cannot be made throws SettingsBackupException
// with the cause: whether to go on without one is the user's call, not ours.
// `updateTo` (the version or the file about to be written) goes into the backup, so that
// a list of backups can say which update each one came before.
QCoro::Task<QString> backUpPadSettings(std::shared_ptr<devices::StepboxDevice> pad,
                                       QString directory,
                                       std::optional<QString> updateTo = {});

} // namespace vantrelle::firmware
