/*
 * Declares `discard DEVICE`, whose only option is the device name given on the command line.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// discard DEVICE
struct Discard {
    QString device;

    static const CommandHelp& help();
    static Parsed<Discard> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Discard options, CommandContext context);
};

} // namespace vantrelle::cli::commands
