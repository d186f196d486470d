#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// check --recording FILE
//
// The health of a pad's sensors, from a recording. A live check of a pad (check DEVICE
// [--seconds N], guiding the player step by step) would record and read the readings the
// same way, and add `device` and `seconds` here.
struct Check {
    QString recording;

    static const CommandHelp& help();
    static Parsed<Check> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Check options, CommandContext context);
};

} // namespace vantrelle::cli::commands
