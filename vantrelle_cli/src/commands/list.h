/*
 * Declares `list [--ids]`: its only option chooses between listing answering devices and listing
 * port identifiers.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// list [--ids]
struct List {
    bool idsOnly = false; // --ids

    static const CommandHelp& help();
    static Parsed<List> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(List options, CommandContext context);
};

} // namespace vantrelle::cli::commands
