#pragma once

#include "command.h"

#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// overlay DEVICE [--listen ADDR:PORT]
struct Overlay {
    QString device;
    // Where the stream overlay listens (checked text, "ADDR:PORT"); empty for this machine
    // only, on the usual port.
    QString listen;

    static const CommandHelp& help();
    static Parsed<Overlay> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Overlay options, CommandContext context);
    // The overlay closes its pad when stopped.
    RunNeeds needs() const { return {.catchStop = true}; }
};

} // namespace vantrelle::cli::commands
