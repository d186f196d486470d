/*
 * Options of the power command; the device word, set by Power::parse, is the only field.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// power DEVICE
struct Power {
    QString device;

    static const CommandHelp& help();
    static Parsed<Power> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Power options, CommandContext context);
};

} // namespace vantrelle::cli::commands
