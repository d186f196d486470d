/*
 * Implements the power command: powerOnPad awaits the pad's power stats and prints them in the
 * forms given by toText and toJson. parse takes only a device word, and run passes powerOnPad to
 * onStepbox.
 */
#include "commands/power.h"

#include "command_support.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

QCoro::Task<int> powerOnPad(StepboxDevicePtr pad, Power, CommandContext context) {
    // Unlike pending, the stats' JSON is printed as toJson returns it, with no wrapping key.
    const PowerStats stats = co_await pad->getPowerStats();
    print(context, toText(stats), toJson(stats));
    co_return kExitSuccess;
}

} // namespace

const CommandHelp& Power::help() {
    static const CommandHelp help{
        QStringLiteral("power"),
        QStringLiteral("power DEVICE"),
        QStringLiteral("Show the nine USB power figures value0 to value8"),
        QString(),
        {}};
    return help;
}

Parsed<Power> Power::parse(const CommandArguments& arguments) {
    return parseDeviceOnly<Power>(arguments);
}

QCoro::Task<int> Power::run(Power options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &powerOnPad);
}

} // namespace vantrelle::cli::commands
