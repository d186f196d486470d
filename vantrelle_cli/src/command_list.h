#pragma once

#include "command.h"

#include <array>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace vantrelle::cli {

// The commands as one list of types (see command.h for what a command is): a parsed
// command line holds `Options`, one command's own options, and the help entries come in
// the list's order, each with the parser that makes its alternative of `Options`.
template <typename... Commands> struct CommandList {
    using Options = std::variant<Commands...>;

    struct Entry {
        const CommandHelp* help;
        Parsed<Options> (*parse)(const CommandArguments& arguments);
    };

    static const std::array<Entry, sizeof...(Commands)>& entries() {
        static const std::array<Entry, sizeof...(Commands)> table = {
            Entry{&Commands::help(), &parseAs<Commands>}...};
        return table;
    }

    // The entry named `name` ("state", "dfu list"), or null.
    static const Entry* find(const QString& name) {
        for (const Entry& entry : entries())
            if (entry.help->name == name)
                return &entry;
        return nullptr;
    }

    // The runner of the command `options` holds.
    static QCoro::Task<int> run(Options options, CommandContext context) {
        return std::visit(
            [&context](auto& command) {
                using Command = std::decay_t<decltype(command)>;
                return Command::run(std::move(command), std::move(context));
            },
            options);
    }

    static RunNeeds needs(const Options& options) {
        return std::visit(
            [](const auto& command) {
                if constexpr (requires { command.needs(); })
                    return RunNeeds(command.needs());
                else
                    return RunNeeds();
            },
            options);
    }

private:
    template <typename Command> static Parsed<Options> parseAs(const CommandArguments& arguments) {
        Parsed<Command> parsed = Command::parse(arguments);
        if (auto* refused = std::get_if<ImmediateExit>(&parsed))
            return *refused;
        return Options(std::in_place_type<Command>, std::get<Command>(std::move(parsed)));
    }
};

} // namespace vantrelle::cli
