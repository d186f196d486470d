#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// backup DEVICE [FILE]
struct Backup {
    QString device;
    QString settingsFile; // standard output when empty

    static const CommandHelp& help();
    static Parsed<Backup> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Backup options, CommandContext context);
};

} // namespace vantrelle::cli::commands
