/*
 * Implements the pending command, which reads the settings the pad holds unsaved and prints them
 * as text and as JSON. parse accepts only a device word through parseDeviceOnly. run passes
 * pendingOnPad to onStepbox, which calls it with the pad, the options and the context.
 */
#include "commands/pending.h"

#include "command_support.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

QCoro::Task<int> pendingOnPad(StepboxDevicePtr pad, Pending, CommandContext context) {
    const auto changes = co_await pad->getPendingChanges();
    // The JSON form nests the changes under a single pendingChanges key, while the text form is
    // only what toText gives.
    print(context, toText(changes),
          QJsonObject{{QStringLiteral("pendingChanges"), toJson(changes)}});
    co_return kExitSuccess;
}

} // namespace

const CommandHelp& Pending::help() {
    static const CommandHelp help{QStringLiteral("pending"),
                                  QStringLiteral("pending DEVICE"),
                                  QStringLiteral("Show the settings the pad holds unsaved"),
                                  QString(),
                                  {}};
    return help;
}

Parsed<Pending> Pending::parse(const CommandArguments& arguments) {
    return parseDeviceOnly<Pending>(arguments);
}

QCoro::Task<int> Pending::run(Pending options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &pendingOnPad);
}

} // namespace vantrelle::cli::commands
