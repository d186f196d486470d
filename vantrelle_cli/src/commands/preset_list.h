/*
 * Options of preset list, which takes no positional words; its one flag asks for bare names.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// preset list [--names]
struct PresetList {
    bool namesOnly = false; // --names

    static const CommandHelp& help();
    static Parsed<PresetList> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(PresetList options, CommandContext context);
};

} // namespace vantrelle::cli::commands
