/*
 * Declares `info DEVICE`, whose single option is the device name taken from the command line.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// info DEVICE
struct Info {
    QString device;

    static const CommandHelp& help();
    static Parsed<Info> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Info options, CommandContext context);
};

} // namespace vantrelle::cli::commands
