#include "commands/list.h"

#include "command_support.h"
#include "devices/comms/comm_port_manager.h"
#include "devices/device_manager.h"
#include "vantrelle/core/access_hint.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// The ports a pad may be on, none of them opened: opening one toggles DTR, which restarts
// many boards, and a shell completing a word must not do that.
QCoro::Task<int> listPortIds(CommandContext context) {
    // Bound first: GCC 12 can destroy a temporary inside a co_await expression twice.
    const auto manager = discoveryFor(context.global).ports;
    const std::vector<CommPortPtr> ports = co_await manager->findConnectedPorts();
    QStringList ids;
    for (const CommPortPtr& port : ports)
        ids << port->id();
    if (context.global.json)
        Output::out(jsonLine(QJsonArray::fromStringList(ids)));
    else if (!ids.isEmpty())
        Output::out(escapeControls(ids.join(QLatin1Char('\n')), true) + QLatin1Char('\n'));
    co_return kExitSuccess;
}

} // namespace

const CommandHelp& List::help() {
    static const CommandHelp help{
        QStringLiteral("list"),
        QStringLiteral("list [--ids]"),
        QStringLiteral("List the devices that answer, one per line"),
        QStringLiteral("Columns: identifier, type, serial number, firmware version and, for a "
                       "Stepbox, its alias.\nPorts that do not answer are reported on standard "
                       "error and left out. Only USB serial ports with a pad's identifiers\nare "
                       "opened unless --all-ports is given; when no pad is found, standard error "
                       "says how many\nports were not checked (with --json as a JSON object: "
                       "uncheckedSerialPorts).\n"
                       "  --ids  only the identifiers of the ports a pad may be on, without "
                       "opening any\n"
                       "         (quick; the shell completions use it)"),
        {{QStringLiteral("--ids"), false}}};
    return help;
}

Parsed<List> List::parse(const CommandArguments& arguments) {
    if (!arguments.positional().isEmpty())
        return arguments.wrongCount();
    return List{arguments.has(QStringLiteral("--ids"))};
}

QCoro::Task<int> List::run(List options, CommandContext context) {
    if (options.idsOnly)
        co_return co_await listPortIds(context);
    const auto manager = discoveryFor(context.global).devices;
    const DeviceScan scan = co_await manager->scanDevices();
    QList<DeviceSummary> summaries;
    for (const DevicePtr& device : scan.devices) {
        DeviceSummary summary = summarize(*device);
        if (auto stepbox = std::dynamic_pointer_cast<StepboxDevice>(device)) {
            // As on the console's device list: a pad whose alias cannot be read is still
            // listed, and the reason goes to the log.
            try {
                const bool opened = co_await device->open();
                if (!opened)
                    throw GenericException(
                        QStringLiteral("Failed to open communication with the device!"));
                summary.alias = co_await stepbox->getAlias();
            } catch (const RecoverableError& error) {
                logLine(QStringLiteral("Failed to load device alias! Cause: ") + error.toString());
            }
            co_await closeQuietly(device);
        }
        summaries.append(summary);
    }

    printList(
        context, summaries, [](const DeviceSummary& d) { return toJson(d); },
        [](const DeviceSummary& d) { return tableRow(d); }, QStringLiteral("no devices found"));
    // After the list, so that they are the last thing a user reads.
    if (const QString hint = serialPortAccessHint(scan.refusedPorts); !hint.isEmpty())
        Output::err(hint + QLatin1Char('\n'));
    if (const QString busy = busyPortsNote(scan.busyPorts); !busy.isEmpty())
        Output::err(busy + QLatin1Char('\n'));
    const bool padFound = std::any_of(summaries.begin(), summaries.end(),
                                      [](const DeviceSummary& d) { return d.isStepbox; });
    if (!padFound && !scan.uncheckedPorts.isEmpty()) {
        // Standard output keeps the list alone (scripts parse it); the note is for the
        // user, and with --json for a script that reads standard error too.
        const QString note = uncheckedPortsNote(scan.uncheckedPorts.size()) +
                             QStringLiteral(" To look for pads on every serial port: "
                                            "vantrelle-cli --all-ports list");
        Output::err(context.global.json
                        ? jsonLine(QJsonObject{{QStringLiteral("uncheckedSerialPorts"),
                                                static_cast<int>(scan.uncheckedPorts.size())},
                                               {QStringLiteral("note"), note}})
                        : note + QLatin1Char('\n'));
    }
    co_return kExitSuccess;
}

} // namespace vantrelle::cli::commands
