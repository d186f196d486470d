#pragma once

#include "command.h"
#include "devices/stepbox/models/arrow_direction.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// state DEVICE ARROW [--watch [--interval MS]]
struct State {
    QString device;
    devices::ArrowDirection arrow = devices::ArrowDirection::left;
    bool watch = false;
    int intervalMs = 100;

    static const CommandHelp& help();
    static Parsed<State> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(State options, CommandContext context);
    // A watch closes its pad when stopped.
    RunNeeds needs() const { return {.catchStop = watch}; }
};

} // namespace vantrelle::cli::commands
