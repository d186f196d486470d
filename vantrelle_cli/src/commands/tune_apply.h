#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// tune apply DEVICE RECORDING [--save]
//
// The curves `tune propose` gives for a recording, put on a pad as pending changes.
struct TuneApply {
    QString device;
    QString recording;
    bool saveAfterApply = false; // --save

    static const CommandHelp& help();
    static Parsed<TuneApply> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(TuneApply options, CommandContext context);
};

} // namespace vantrelle::cli::commands
