/*
 * Implements `discard DEVICE`. Parsing accepts only the device name, and run hands it to onStepbox
 * with discardOnPad. That passes the pad to settleEveryPendingChange with Settle::discard, so the
 * settling work is shared code and not in this file.
 */
#include "commands/discard.h"

#include "command_support.h"
#include "commands/save.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// The Discard options themselves are not used here: the pad and context are moved on, and the
// helper's exit code is returned unchanged.
QCoro::Task<int> discardOnPad(StepboxDevicePtr pad, Discard, CommandContext context) {
    co_return co_await settleEveryPendingChange(std::move(pad), Settle::discard,
                                                std::move(context));
}

} // namespace

const CommandHelp& Discard::help() {
    static const CommandHelp help{QStringLiteral("discard"),
                                  QStringLiteral("discard DEVICE"),
                                  QStringLiteral("Discard every pending change on the pad"),
                                  QString(),
                                  {}};
    return help;
}

Parsed<Discard> Discard::parse(const CommandArguments& arguments) {
    return parseDeviceOnly<Discard>(arguments);
}

QCoro::Task<int> Discard::run(Discard options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &discardOnPad);
}

} // namespace vantrelle::cli::commands
