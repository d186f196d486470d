#include "commands/overlay.h"

#include "command_support.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"
#include "vantrelle/core/stop_signal.h"

#ifdef VANTRELLE_WITH_OVERLAY
#include "overlay/listen_address.h"
#include "overlay/overlay_service.h"
#endif

namespace vantrelle::cli::commands {

using namespace devices;

#ifdef VANTRELLE_WITH_OVERLAY
namespace {

// One try at finding and opening the pad named: the pad, or why not. A device there that
// is no pad is a mistake that waiting does not mend.
struct PadAttempt {
    StepboxDevicePtr pad;
    QString failure;
};

QCoro::Task<PadAttempt> tryOpenPad(Overlay options, CommandContext context) {
    PadAttempt attempt;
    DevicePtr found;
    try {
        found = co_await findDevice(context, options.device);
    } catch (const CommandFailure& failure) {
        // A plain "not found" says less than the stack's own line about the port; a port in
        // use or refused says what to do.
        if (failure.message() != notFoundMessage(context, options.device, DeviceScan{}))
            attempt.failure = failure.message();
        co_return attempt;
    } catch (const RecoverableError& error) {
        attempt.failure = error.toString();
        co_return attempt;
    }
    auto pad = std::dynamic_pointer_cast<StepboxDevice>(found);
    if (!pad)
        throw notAStepbox(options.device, *found);
    bool opened = false;
    try {
        opened = co_await pad->open();
    } catch (const RecoverableError& error) {
        attempt.failure = error.toString();
        co_return attempt;
    }
    if (opened)
        attempt.pad = pad;
    else
        attempt.failure = QStringLiteral("could not open \"%1\"").arg(options.device);
    co_return attempt;
}

} // namespace
#endif

const CommandHelp& Overlay::help() {
    static const CommandHelp help{
        QStringLiteral("overlay"),
        QStringLiteral("overlay DEVICE [--listen ADDR:PORT]"),
        QStringLiteral("Serve the pad's arrows live to a stream overlay page until interrupted"),
        QStringLiteral(
            "Serves a page at http://127.0.0.1:7347/overlay for a browser source of streaming\n"
            "software, and the four arrows as JSON over a WebSocket at /ws. The pad is read only\n"
            "while a page is connected. Options of the page's address: layout=cross|row,\n"
            "size=PIXELS, and the colours on, off, edge, bar and text as RRGGBB.\n"
            "  --listen ADDR:PORT  listen there instead (an address other machines can reach\n"
            "                      lets them see the pad's arrows; a warning says so)"),
        {{QStringLiteral("--listen"), true}}};
    return help;
}

Parsed<Overlay> Overlay::parse(const CommandArguments& arguments) {
    if (arguments.positional().size() != 1)
        return arguments.wrongCount();
    Overlay options{arguments.positional()[0], QString()};
    if (arguments.has(QStringLiteral("--listen"))) {
        const QString text = arguments.value(QStringLiteral("--listen"));
#ifdef VANTRELLE_WITH_OVERLAY
        if (!overlay::ListenAddress::parse(text))
            return arguments.usageError(QStringLiteral("--listen wants ADDR:PORT with an IP "
                                                       "address or localhost, got \"%1\"")
                                            .arg(text));
#endif
        options.listen = text;
    }
    return options;
}

// The overlay waits for its pad, at the start as after the pad went away (a cable pulled, a
// garbled answer to the first question): the page shows "no pad" meanwhile and goes on by
// itself once the pad answers. Each wait is said once; the stack's own lines about the
// tries after the first are left out, one a second would bury everything else.
QCoro::Task<int> Overlay::run(Overlay options, CommandContext context) {
#ifdef VANTRELLE_WITH_OVERLAY
    if (namesUnconnectedTcpPad(context, options.device))
        throw CommandFailure(notFoundMessage(context, options.device, DeviceScan{}), kExitFailure);
    PadAttempt attempt = co_await tryOpenPad(options, context);

    overlay::ListenAddress address;
    if (!options.listen.isEmpty())
        address = *overlay::ListenAddress::parse(options.listen);
    overlay::OverlayService service;
    if (!service.start(address)) {
        if (attempt.pad)
            co_await closeQuietly(attempt.pad);
        throw CommandFailure(service.errorString(), kExitFailure);
    }
    print(context, service.pageUrl() + QLatin1Char('\n'),
          QJsonObject{{QStringLiteral("url"), service.pageUrl()},
                      {QStringLiteral("listen"), service.address().toString()}});

    StopSignal* stop = context.stop;
    StepboxDevicePtr current = attempt.pad;
    service.setDevice(current);
    if (!current)
        logLine(QStringLiteral("%1 is not answering yet%2; waiting for it")
                    .arg(options.device, attempt.failure.isEmpty()
                                             ? QString()
                                             : QStringLiteral(" (%1)").arg(attempt.failure)));
    bool showStackLines = false;
    while (!stop->requested()) {
        co_await stop->sleep(std::chrono::seconds(1));
        if (stop->requested() || (current && current->isOpen()))
            continue;
        if (current) {
            service.setDevice(nullptr);
            logLine(
                QStringLiteral("%1 went away; waiting for it to come back").arg(options.device));
            co_await closeQuietly(current);
            current.reset();
            showStackLines = true;
        }
        std::optional<ScopedLogSink> quiet;
        if (!showStackLines)
            quiet.emplace([](const QString&) {});
        showStackLines = false;
        attempt = co_await tryOpenPad(options, context);
        quiet.reset();
        if (attempt.pad && !stop->requested()) {
            current = attempt.pad;
            service.setDevice(current);
            logLine(QStringLiteral("%1 is here").arg(options.device));
        } else if (attempt.pad) {
            co_await closeQuietly(attempt.pad);
        }
    }
    service.stop();
    if (current)
        co_await closeQuietly(current);
    co_return kExitSuccess;
#else
    Q_UNUSED(options);
    Q_UNUSED(context);
    throw CommandFailure(QStringLiteral("this build has no stream overlay"), kExitFailure);
#endif
}

} // namespace vantrelle::cli::commands
