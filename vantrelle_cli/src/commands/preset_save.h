/*
 * Options of preset save: the pad to read, the name for the new preset, and whether a preset of
 * that name may be overwritten.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// preset save DEVICE NAME [--replace]
struct PresetSave {
    QString device;
    QString presetName;
    bool replace = false; // --replace

    static const CommandHelp& help();
    static Parsed<PresetSave> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(PresetSave options, CommandContext context);
};

} // namespace vantrelle::cli::commands
