/*
 * Options of the recording command: the path of the recording file to check, with no pad involved.
 */
#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// recording FILE
struct Recording {
    QString file;

    static const CommandHelp& help();
    static Parsed<Recording> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Recording options, CommandContext context);
};

} // namespace vantrelle::cli::commands
