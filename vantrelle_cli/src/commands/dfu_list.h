/*
 * Declares the option-free `dfu list` command with its help, parse and run statics.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// dfu list
struct DfuList {
    static const CommandHelp& help();
    static Parsed<DfuList> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(DfuList options, CommandContext context);
};

} // namespace vantrelle::cli::commands
