#pragma once

#include "devices/stepbox/stepbox_device.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::firmware {

// Saves a pad's settings before an update resets them: opens the pad, reads its identity,
// alias and curves, closes it again and writes them to
// `directory`/backups/stepbox-SERIAL-YYYYMMDD-HHMMSS.json. The path is named on one log
// line. A backup that cannot be made is logged and gives nothing: the update itself is
// what the user asked for.
// `updateTo` (the version or the file about to be written) goes into the backup, so that
// a list of backups can say which update each one came before.
QCoro::Task<std::optional<QString>> backUpPadSettings(std::shared_ptr<devices::StepboxDevice> pad,
                                                      QString directory,
                                                      std::optional<QString> updateTo = {});

} // namespace vantrelle::firmware
