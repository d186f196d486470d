#pragma once

#include "command.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// check DEVICE [--seconds N] | check --recording FILE
//
// The health of a pad's sensors: live, guiding the player through a rest and steps on
// every arrow, or from a recording. Either way the same report.
struct Check {
    QString device;             // the pad to check live; empty with --recording
    QString recording;          // the recording to read
    std::optional<int> seconds; // the steps stage's length, live

    static const CommandHelp& help();
    static Parsed<Check> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Check options, CommandContext context);
    // Ctrl-C ends a live check early, with the report of what was seen.
    RunNeeds needs() const { return {.catchStop = recording.isEmpty()}; }
};

} // namespace vantrelle::cli::commands
