#pragma once

#include "command.h"
#include "devices/stepbox/stepbox_device.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// save DEVICE
struct Save {
    QString device;

    static const CommandHelp& help();
    static Parsed<Save> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Save options, CommandContext context);
};

// What `save` and `discard` do on the pad.
enum class Settle { save, discard };
QCoro::Task<int> settleEveryPendingChange(devices::StepboxDevicePtr pad, Settle settle,
                                          CommandContext context);

} // namespace vantrelle::cli::commands
