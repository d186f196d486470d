/*
 * Options of the pending command: the device word, set by Pending::parse, is the only field.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// pending DEVICE
struct Pending {
    QString device;

    static const CommandHelp& help();
    static Parsed<Pending> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Pending options, CommandContext context);
};

} // namespace vantrelle::cli::commands
