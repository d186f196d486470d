#pragma once

#include "command.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// firmware list [--host HOST]
struct FirmwareList {
    std::optional<QString> firmwareHost; // --host; the built-in host when none

    static const CommandHelp& help();
    static Parsed<FirmwareList> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(FirmwareList options, CommandContext context);
    RunNeeds needs() const { return {.network = true}; }
};

} // namespace vantrelle::cli::commands
