#pragma once

#include "command.h"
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

// The restore on an open pad, for `preset apply` too: the file is checked before the pad
// is asked to change anything.
QCoro::Task<int> restoreOnPad(devices::StepboxDevicePtr pad, Restore options,
                              CommandContext context);

} // namespace vantrelle::cli::commands
