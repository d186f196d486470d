/*
 * Reads one arrow's live state from a pad, either once or, with --watch, once per interval until a
 * stop is requested or standard output stops taking lines. Parsing checks the device and arrow
 * first, then accepts --interval only with --watch and bounds its value.
 */
#include "commands/state.h"

#include "command_support.h"
#include "vantrelle/core/stop_signal.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

QCoro::Task<int> stateOnPad(StepboxDevicePtr pad, State options, CommandContext context) {
    if (!options.watch) {
        const ArrowState state = co_await pad->getArrowState(options.arrow);
        print(context, toText(state), toJson(state));
        co_return kExitSuccess;
    }
    // Each pass reads, checks the stop again, writes one line and then sleeps on the stop signal.
    // A stop requested while the read is awaited therefore prints nothing more.
    StopSignal* stop = context.stop;
    const auto interval = std::chrono::milliseconds(options.intervalMs);
    while (!stop->requested()) {
        const ArrowState state = co_await pad->getArrowState(options.arrow);
        if (stop->requested())
            break;
        // In watch mode JSON goes out as one object per line rather than through print, so a
        // reader can take each reading as it arrives.
        const QString line = context.global.json ? jsonLine(toJson(state)) : toText(state);
        if (!Output::out(line))
            break; // the reader went away: nobody is left to watch
        co_await stop->sleep(interval);
    }
    // A watch ends with success whether it was stopped or lost its reader.
    co_return kExitSuccess;
}

} // namespace

const CommandHelp& State::help() {
    static const CommandHelp help{
        QStringLiteral("state"),
        QStringLiteral("state DEVICE ARROW [--watch [--interval MS]]"),
        QStringLiteral("Read an arrow's live state once, or one line per reading"),
        QStringLiteral("ARROW is left, down, up or right.\n"
                       "  --watch        read until interrupted (Ctrl-C, SIGTERM)\n"
                       "  --interval MS  pause between readings (default 100, 0: none)"),
        {{QStringLiteral("--watch"), false}, {QStringLiteral("--interval"), true}}};
    return help;
}

Parsed<State> State::parse(const CommandArguments& arguments) {
    const Parsed<PadArrow> padArrow = parsePadArrow(arguments);
    if (const auto* refused = std::get_if<ImmediateExit>(&padArrow))
        return *refused;
    // The pad-arrow parse's own refusal is returned first; only then is the word count checked, so
    // a third positional word gives a wrong-count error.
    if (arguments.positional().size() != 2)
        return arguments.wrongCount();
    State options;
    options.device = std::get<PadArrow>(padArrow).device;
    options.arrow = std::get<PadArrow>(padArrow).arrow;
    options.watch = arguments.has(QStringLiteral("--watch"));
    if (arguments.has(QStringLiteral("--interval"))) {
        if (!options.watch)
            return arguments.usageError(QStringLiteral("--interval only goes with --watch"));
        const QString text = arguments.value(QStringLiteral("--interval"));
        // Values from 0 to 3600000 ms are accepted. For example "--interval 250" gives 250, and 0
        // means no pause between readings.
        const auto interval = parseCount(text, 3600 * 1000);
        if (!interval)
            return arguments.usageError(
                QStringLiteral("--interval wants milliseconds from 0 to 3600000, got \"%1\"")
                    .arg(text));
        options.intervalMs = *interval;
    }
    return options;
}

QCoro::Task<int> State::run(State options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &stateOnPad);
}

} // namespace vantrelle::cli::commands
