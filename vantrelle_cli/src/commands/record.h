#pragma once

#include "command.h"
#include "devices/stepbox/models/arrow_direction.h"

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vantrelle::cli::commands {

// record DEVICE [--arrows A,B,...] [--seconds N] [--out FILE]
struct Record {
    QString device;
    std::vector<devices::ArrowDirection> arrows{devices::kArrowDirections.begin(),
                                                devices::kArrowDirections.end()};
    std::optional<int> seconds;
    QString outFile; // empty: a name of the pad and the start time, in this folder

    static const CommandHelp& help();
    static Parsed<Record> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Record options, CommandContext context);
    // Ctrl-C ends the recording, which is then written whole.
    RunNeeds needs() const { return {.catchStop = true}; }
};

} // namespace vantrelle::cli::commands
