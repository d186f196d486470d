#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// preset apply DEVICE NAME [--alias] [--save]
struct PresetApply {
    QString device;
    QString presetName;
    bool restoreAlias = false;     // --alias
    bool saveAfterRestore = false; // --save

    static const CommandHelp& help();
    static Parsed<PresetApply> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(PresetApply options, CommandContext context);
};

} // namespace vantrelle::cli::commands
