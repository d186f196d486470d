#pragma once

#include "command.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::cli::commands {

// alias DEVICE [NEW_ALIAS]
struct Alias {
    QString device;
    std::optional<QString> newAlias; // none: show the alias

    static const CommandHelp& help();
    static Parsed<Alias> parse(const CommandArguments& arguments);
    static QCoro::Task<int> run(Alias options, CommandContext context);
};

} // namespace vantrelle::cli::commands
