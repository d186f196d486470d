/*
 * Options of the bootloader command, holding only the pad's name, with its static help, parse and
 * run.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// bootloader DEVICE
struct Bootloader {
    QString device;

    static const CommandHelp& help();
    static Parsed<Bootloader> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Bootloader options, CommandContext context);
};

} // namespace vantrelle::cli::commands
