#pragma once

#include "command.h"
#include "command_table.h"

#include <QStringList>
#include <variant>
#include <vector>

namespace vantrelle::cli {

// One fully checked command line: every value is in its range, so running it can only
// fail on what the device, the network or the utility answers.
struct Invocation {
    GlobalOptions global;
    CommandOptions command;

    RunNeeds needs() const { return CommandTable::needs(command); }
};

using ParsedArguments = std::variant<Invocation, ImmediateExit>;

// `arguments` as QCoreApplication::arguments() gives them, the program name first.
ParsedArguments parseArguments(const QStringList& arguments);

// The program's version, as --version prints it ("0.1.0").
QString programVersion();

// The options that go before the command, as the help, the man page and the shell
// completions name them.
const std::vector<OptionSpec>& globalOptions();

} // namespace vantrelle::cli
