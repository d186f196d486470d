#pragma once

#include "command.h"
#include "devices/stepbox/backup/settings_restore.h"
#include "devices/stepbox/stepbox_device.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// restore DEVICE FILE [--alias] [--save]
struct Restore {
    QString device;
    QString settingsFile;
    bool restoreAlias = false;     // --alias
    bool saveAfterRestore = false; // --save

    static const CommandHelp& help();
    static Parsed<Restore> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Restore options, CommandContext context);
};

// restorePadSettings, its failure ending the command in words: what the pad took, and
// whether it was put back or holds the changes pending (`device` names it in the advice).
QCoro::Task<devices::RestoreReport> restoreOrFail(devices::StepboxDevicePtr pad,
                                                  devices::PadSettings current,
                                                  devices::PadSettings target, bool withAlias,
                                                  QString device);

// The restore on an open pad, for `preset apply` too: the file is checked before the pad
// is asked to change anything.
QCoro::Task<int> restoreOnPad(devices::StepboxDevicePtr pad, Restore options,
                              CommandContext context);

} // namespace vantrelle::cli::commands
