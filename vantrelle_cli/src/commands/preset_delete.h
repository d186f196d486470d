/*
 * Options of preset delete: only the preset's name as given on the command line, with no device.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// preset delete NAME
struct PresetDelete {
    QString presetName;

    static const CommandHelp& help();
    static Parsed<PresetDelete> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(PresetDelete options, CommandContext context);
};

} // namespace vantrelle::cli::commands
