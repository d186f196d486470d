#include "commands.h"

#include "comms/comm_port_manager.h"
#include "comms/serial/serial_comm_port_finder.h"
#include "comms/tcp/tcp_comm_port.h"
#include "comms/tcp/tcp_comm_port_finder.h"
#include "curve_edit.h"
#include "desktop/dfu_desktop_platform.h"
#include "devices/protocol_device.h"
#include "devices/protocol_device_finder.h"
#include "devices/stepbox/backup/pad_settings.h"
#include "devices/stepbox/backup/preset_library.h"
#include "devices/stepbox/backup/settings_restore.h"
#include "devices/stepbox/stepbox_device.h"
#include "dfu_platform_interface.h"
#include "firmware_update/state/online_versions_cubit.h"
#include "firmware_update/state/update_cubit.h"
#include "output.h"
#include "render.h"
#include "repository/firmware_repository.h"
#include "vantrelle/core/access_hint.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"
#include "vantrelle/core/stop_signal.h"

#include <QFile>
#include <QSslConfiguration>
#include <cstdio>
#include <unistd.h>

#ifdef VANTRELLE_WITH_OVERLAY
#include "overlay/overlay_service.h"
#endif

#ifdef VANTRELLE_WITH_DEMO
#include "vantrelle/demo/demo_session.h"
#endif

namespace vantrelle::cli {

using namespace devices;

namespace {

// A failure of the command itself (no such device, an index past the curve's end), with
// the exit code it ends in.
class CommandFailure : public std::exception {
public:
    CommandFailure(QString message, int exitCode)
        : m_message(std::move(message)), m_exitCode(exitCode) {}
    const QString& message() const { return m_message; }
    int exitCode() const { return m_exitCode; }
    const char* what() const noexcept override { return "command failure"; }

private:
    QString m_message;
    int m_exitCode;
};

void printError(const QString& text) {
    Output::err(QStringLiteral("vantrelle-cli: ") + escapeControls(text, true) + QLatin1Char('\n'));
}

// Prints `text` or `object` by the --json choice.
void print(const Invocation& invocation, const QString& text, const QJsonObject& object) {
    Output::out(invocation.global.json ? jsonLine(object) : text);
}

// A list command's output: a JSON array, or one line per item, or a note on standard
// error when there are none (standard output then stays empty for scripts).
template <typename Items, typename ItemJson, typename ItemText>
void printList(const Invocation& invocation, const Items& items, ItemJson itemJson,
               ItemText itemText, const QString& noneFound) {
    if (invocation.global.json) {
        QJsonArray array;
        for (const auto& item : items)
            array.append(itemJson(item));
        Output::out(jsonLine(array));
        return;
    }
    if (items.isEmpty()) {
        Output::err(noneFound + QLatin1Char('\n'));
        return;
    }
    QList<QStringList> rows;
    for (const auto& item : items)
        rows.append(itemText(item));
    Output::out(formatTable(rows));
}

DeviceSummary summarize(const Device& device) {
    DeviceSummary summary;
    summary.id = device.id();
    if (const auto* protocolDevice = dynamic_cast<const ProtocolDevice*>(&device)) {
        summary.deviceType = protocolDevice->deviceType();
        summary.serialNumber = protocolDevice->serialNumber();
        summary.version = protocolDevice->version().toString();
    }
    summary.isStepbox = dynamic_cast<const StepboxDevice*>(&device) != nullptr;
    return summary;
}

// A pad over TCP named without the --connect that would let discovery reach it: it can
// never be found.
bool namesUnconnectedTcpPad(const Invocation& invocation) {
    QString host;
    quint16 port = 0;
    if (!TcpCommPort::parseId(invocation.device, &host, &port))
        return false;
    return std::none_of(
        invocation.global.endpoints.begin(), invocation.global.endpoints.end(),
        [&](const auto& endpoint) { return endpoint.host == host && endpoint.port == port; });
}

// Why the device named on the command line was not found, and what to do about it.
QString notFoundMessage(const Invocation& invocation, const DeviceScan& scan) {
    if (scan.busyPorts.contains(invocation.device))
        return QStringLiteral("\"%1\" is in use by another program; close it and try again")
            .arg(invocation.device);
    if (scan.refusedPorts.contains(invocation.device)) {
        const QString hint = serialPortAccessHint(scan.refusedPorts);
        return QStringLiteral("could not open \"%1\": access was refused").arg(invocation.device) +
               (hint.isEmpty() ? QString() : QStringLiteral("\n") + hint);
    }
    if (scan.uncheckedPorts.contains(invocation.device))
        return QStringLiteral("\"%1\" was not opened: it is not a pad's USB serial port, and "
                              "opening it may restart the device behind it (--all-ports looks "
                              "for pads on every serial port)")
            .arg(invocation.device);
    const QString message = QStringLiteral("no device \"%1\" found").arg(invocation.device);
    if (namesUnconnectedTcpPad(invocation))
        return message + QStringLiteral(" (a pad over TCP needs --connect %1)")
                             .arg(invocation.device.mid(QStringLiteral("tcp:").size()));
    return message + QStringLiteral(" ('vantrelle-cli list' shows the devices)");
}

CommandFailure notAStepbox(const Invocation& invocation, const Device& device) {
    return CommandFailure(QStringLiteral("\"%1\" is not a Stepbox (its type is %2); only "
                                         "'info' works with it")
                              .arg(invocation.device,
                                   deviceTypeName(summarize(device).deviceType)),
                          kExitFailure);
}

QCoro::Task<> closeQuietly(DevicePtr device) {
    try {
        co_await device->close();
    } catch (const RecoverableError& error) {
        // The command's own result stands; a pad that vanished after answering is no news.
        logLine(QStringLiteral("Failed to close %1: %2").arg(device->id(), error.toString()));
    }
}

// Opens no port but the one named.
QCoro::Task<DevicePtr> findDevice(Invocation invocation) {
    const auto manager = discoveryFor(invocation.global).devices;
    const DeviceScan scan = co_await manager->scanPort(invocation.device);
    for (const DevicePtr& device : scan.devices)
        if (device->id() == invocation.device)
            co_return device;
    throw CommandFailure(notFoundMessage(invocation, scan), kExitFailure);
}

using StepboxCommand = QCoro::Task<int> (*)(StepboxDevicePtr, Invocation, StopSignal*);

// Scan, find, open, run, and close again whatever happened: a pad left open over TCP
// would keep its connection until the process ends.
QCoro::Task<int> onStepbox(Invocation invocation, StopSignal* stop, StepboxCommand command) {
    const DevicePtr device = co_await findDevice(invocation);
    auto stepbox = std::dynamic_pointer_cast<StepboxDevice>(device);
    if (!stepbox)
        throw notAStepbox(invocation, *device);
    if (!co_await device->open())
        throw CommandFailure(QStringLiteral("could not open \"%1\"").arg(invocation.device),
                             kExitFailure);

    int exitCode = kExitFailure;
    std::exception_ptr failure;
    try {
        exitCode = co_await command(stepbox, invocation, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeQuietly(device);
    if (failure)
        std::rethrow_exception(failure);
    co_return exitCode;
}

// The ports a pad may be on, none of them opened: opening one toggles DTR, which restarts
// many boards, and a shell completing a word must not do that.
QCoro::Task<int> runListIds(Invocation invocation) {
    // Bound first: GCC 12 can destroy a temporary inside a co_await expression twice.
    const auto manager = discoveryFor(invocation.global).ports;
    const std::vector<CommPortPtr> ports = co_await manager->findConnectedPorts();
    QStringList ids;
    for (const CommPortPtr& port : ports)
        ids << port->id();
    if (invocation.global.json)
        Output::out(jsonLine(QJsonArray::fromStringList(ids)));
    else if (!ids.isEmpty())
        Output::out(escapeControls(ids.join(QLatin1Char('\n')), true) + QLatin1Char('\n'));
    co_return kExitSuccess;
}

QCoro::Task<int> runList(Invocation invocation) {
    if (invocation.idsOnly)
        co_return co_await runListIds(invocation);
    const auto manager = discoveryFor(invocation.global).devices;
    const DeviceScan scan = co_await manager->scanDevices();
    QList<DeviceSummary> summaries;
    for (const DevicePtr& device : scan.devices) {
        DeviceSummary summary = summarize(*device);
        if (auto stepbox = std::dynamic_pointer_cast<StepboxDevice>(device)) {
            // As on the console's device list: a pad whose alias cannot be read is still
            // listed, and the reason goes to the log.
            try {
                if (!co_await device->open())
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
        invocation, summaries, [](const DeviceSummary& d) { return toJson(d); },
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
        Output::err(invocation.global.json
                        ? jsonLine(QJsonObject{{QStringLiteral("uncheckedSerialPorts"),
                                                static_cast<int>(scan.uncheckedPorts.size())},
                                               {QStringLiteral("note"), note}})
                        : note + QLatin1Char('\n'));
    }
    co_return kExitSuccess;
}

QCoro::Task<int> runInfo(Invocation invocation) {
    const DevicePtr device = co_await findDevice(invocation);
    DeviceSummary summary = summarize(*device);
    if (auto stepbox = std::dynamic_pointer_cast<StepboxDevice>(device)) {
        if (!co_await device->open())
            throw CommandFailure(QStringLiteral("could not open \"%1\"").arg(invocation.device),
                                 kExitFailure);
        std::exception_ptr failure;
        try {
            summary.alias = co_await stepbox->getAlias();
        } catch (...) {
            failure = std::current_exception();
        }
        co_await closeQuietly(device);
        if (failure)
            std::rethrow_exception(failure);
    }
    print(invocation, infoText(summary), toJson(summary));
    co_return kExitSuccess;
}

QCoro::Task<int> runAlias(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    if (invocation.newAlias) {
        const QString alias = *invocation.newAlias;
        co_await device->setAlias(alias);
        print(invocation,
              QStringLiteral("alias set to \"%1\"; it is a pending change until saved "
                             "('vantrelle-cli save %2')\n")
                  .arg(escapeControls(alias), invocation.device),
              QJsonObject{{QStringLiteral("alias"), alias}});
        co_return kExitSuccess;
    }
    const std::optional<QString> alias = co_await device->getAlias();
    // An alias is whatever its owner typed, and may hold what a terminal takes as
    // commands: those characters are shown escaped, in the text and in the JSON (jsonLine).
    print(invocation, escapeControls(alias.value_or(QString())) + QLatin1Char('\n'),
          QJsonObject{{QStringLiteral("alias"),
                       alias ? QJsonValue(*alias) : QJsonValue(QJsonValue::Null)}});
    co_return kExitSuccess;
}

QCoro::Task<int> runPower(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    const PowerStats stats = co_await device->getPowerStats();
    print(invocation, toText(stats), toJson(stats));
    co_return kExitSuccess;
}

QCoro::Task<int> runPending(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    const auto changes = co_await device->getPendingChanges();
    print(invocation, toText(changes),
          QJsonObject{{QStringLiteral("pendingChanges"), toJson(changes)}});
    co_return kExitSuccess;
}

// Save and discard: like the console, always for every kind of change; what was pending
// just before is what the user is told about.
QCoro::Task<int> runSaveOrDiscard(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    const bool save = invocation.command == CommandKind::save;
    const auto pending = co_await device->getPendingChanges();
    const std::vector<PendingChange> all(kPendingChanges.begin(), kPendingChanges.end());
    if (save)
        co_await device->savePendingChanges(all);
    else
        co_await device->discardPendingChanges(all);

    QStringList names;
    for (PendingChange change : pending)
        names << pendingChangeName(change);
    const QString text = pending.empty()
                             ? QStringLiteral("nothing was pending\n")
                             : (save ? QStringLiteral("saved: ") : QStringLiteral("discarded: ")) +
                                   names.join(QStringLiteral(", ")) + QLatin1Char('\n');
    print(invocation, text,
          QJsonObject{
              {save ? QStringLiteral("saved") : QStringLiteral("discarded"), toJson(pending)}});
    co_return kExitSuccess;
}

QCoro::Task<int> runBootloader(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    co_await device->jumpToBootloader();
    print(invocation,
          QStringLiteral("%1 is jumping to its bootloader; 'vantrelle-cli dfu list' shows it "
                         "once it is in DFU mode\n")
              .arg(invocation.device),
          QJsonObject{{QStringLiteral("id"), invocation.device},
                      {QStringLiteral("bootloader"), true}});
    co_return kExitSuccess;
}

QCoro::Task<int> runState(StepboxDevicePtr device, Invocation invocation, StopSignal* stop) {
    if (!invocation.watch) {
        const ArrowState state = co_await device->getArrowState(invocation.arrow);
        print(invocation, toText(state), toJson(state));
        co_return kExitSuccess;
    }
    const auto interval = std::chrono::milliseconds(invocation.intervalMs);
    while (!stop->requested()) {
        const ArrowState state = co_await device->getArrowState(invocation.arrow);
        if (stop->requested())
            break;
        const QString line = invocation.global.json ? jsonLine(toJson(state)) : toText(state);
        if (!Output::out(line))
            break; // the reader went away: nobody is left to watch
        co_await stop->sleep(interval);
    }
    co_return kExitSuccess;
}

#ifdef VANTRELLE_WITH_OVERLAY
// One try at finding and opening the pad named: the pad, or why not. A device there that
// is no pad is a mistake that waiting does not mend.
struct PadAttempt {
    StepboxDevicePtr pad;
    QString failure;
};

QCoro::Task<PadAttempt> tryOpenPad(Invocation invocation) {
    PadAttempt attempt;
    DevicePtr found;
    try {
        found = co_await findDevice(invocation);
    } catch (const CommandFailure& failure) {
        // A plain "not found" says less than the stack's own line about the port; a port in
        // use or refused says what to do.
        if (failure.message() != notFoundMessage(invocation, DeviceScan{}))
            attempt.failure = failure.message();
        co_return attempt;
    } catch (const RecoverableError& error) {
        attempt.failure = error.toString();
        co_return attempt;
    }
    auto pad = std::dynamic_pointer_cast<StepboxDevice>(found);
    if (!pad)
        throw notAStepbox(invocation, *found);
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
        attempt.failure = QStringLiteral("could not open \"%1\"").arg(invocation.device);
    co_return attempt;
}

// The overlay waits for its pad, at the start as after the pad went away (a cable pulled, a
// garbled answer to the first question): the page shows "no pad" meanwhile and goes on by
// itself once the pad answers. Each wait is said once; the stack's own lines about the
// tries after the first are left out, one a second would bury everything else.
QCoro::Task<int> runOverlay(Invocation invocation, StopSignal* stop) {
    if (namesUnconnectedTcpPad(invocation))
        throw CommandFailure(notFoundMessage(invocation, DeviceScan{}), kExitFailure);
    PadAttempt attempt = co_await tryOpenPad(invocation);

    overlay::ListenAddress address;
    if (!invocation.listen.isEmpty())
        address = *overlay::ListenAddress::parse(invocation.listen);
    overlay::OverlayService service;
    if (!service.start(address)) {
        if (attempt.pad)
            co_await closeQuietly(attempt.pad);
        throw CommandFailure(service.errorString(), kExitFailure);
    }
    print(invocation, service.pageUrl() + QLatin1Char('\n'),
          QJsonObject{{QStringLiteral("url"), service.pageUrl()},
                      {QStringLiteral("listen"), service.address().toString()}});

    StepboxDevicePtr current = attempt.pad;
    service.setDevice(current);
    if (!current)
        logLine(QStringLiteral("%1 is not answering yet%2; waiting for it")
                    .arg(invocation.device, attempt.failure.isEmpty()
                                                ? QString()
                                                : QStringLiteral(" (%1)").arg(attempt.failure)));
    bool showStackLines = false;
    while (!stop->requested()) {
        co_await stop->sleep(std::chrono::seconds(1));
        if (stop->requested() || (current && current->isOpen()))
            continue;
        if (current) {
            service.setDevice(nullptr);
            logLine(QStringLiteral("%1 went away; waiting for it to come back").arg(invocation.device));
            co_await closeQuietly(current);
            current.reset();
            showStackLines = true;
        }
        std::optional<ScopedLogSink> quiet;
        if (!showStackLines)
            quiet.emplace([](const QString&) {});
        showStackLines = false;
        attempt = co_await tryOpenPad(invocation);
        quiet.reset();
        if (attempt.pad && !stop->requested()) {
            current = attempt.pad;
            service.setDevice(current);
            logLine(QStringLiteral("%1 is here").arg(invocation.device));
        } else if (attempt.pad) {
            co_await closeQuietly(attempt.pad);
        }
    }
    service.stop();
    if (current)
        co_await closeQuietly(current);
    co_return kExitSuccess;
}
#endif

QString curveSizeText(const Invocation& invocation, std::size_t count) {
    return QStringLiteral("the %1 curve has %2 point%3")
        .arg(directionName(invocation.arrow))
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

void checkIndex(const Invocation& invocation, const ArrowThresholdCurve& curve) {
    const auto count = curve.points.size();
    if (static_cast<std::size_t>(invocation.edit.index) < count)
        return;
    throw CommandFailure(
        QStringLiteral("INDEX %1 is out of range: %2%3")
            .arg(invocation.edit.index)
            .arg(curveSizeText(invocation, count),
                 count == 0 ? QString() : QStringLiteral(" (0 to %1)").arg(count - 1)),
        kExitUsage);
}

QCoro::Task<int> runCurve(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    const ArrowThresholdCurve before = co_await device->getArrowThresholdCurve(invocation.arrow);
    const CurveEdit& edit = invocation.edit;
    if (edit.kind == CurveEdit::Kind::none) {
        print(invocation, toText(before), toJson(before));
        co_return kExitSuccess;
    }

    int index = edit.index;
    QString done;
    switch (edit.kind) {
    case CurveEdit::Kind::add: {
        index = insertionIndex(before.points, edit.position);
        const ArrowThresholdCurvePoint point(edit.position, edit.force);
        co_await device->addArrowThresholdPoint(invocation.arrow, point, index);
        done = QStringLiteral("added point %1");
        break;
    }
    case CurveEdit::Kind::move: {
        checkIndex(invocation, before);
        // The curve is a function of the position: a point that overtook a neighbour
        // would leave the list out of order, which the console's editor never does.
        const PositionRange range = movableRange(before.points, index);
        if (edit.position < range.min || edit.position > range.max)
            throw CommandFailure(QStringLiteral("POS %1 would move point %2 past a neighbour; "
                                                "it must stay between %3 and %4")
                                     .arg(formatReal(edit.position))
                                     .arg(index)
                                     .arg(formatReal(range.min), formatReal(range.max)),
                                 kExitUsage);
        const ArrowThresholdCurvePoint point(edit.position, edit.force);
        co_await device->moveArrowThresholdPoint(invocation.arrow, point, index);
        done = QStringLiteral("moved point %1");
        break;
    }
    case CurveEdit::Kind::remove:
        checkIndex(invocation, before);
        co_await device->removeArrowThresholdPoint(invocation.arrow, index);
        done = QStringLiteral("removed point %1");
        break;
    case CurveEdit::Kind::none:
        break;
    }

    // What the pad holds now, not what we think it should hold.
    const ArrowThresholdCurve after = co_await device->getArrowThresholdCurve(invocation.arrow);
    QJsonObject object = toJson(after);
    object.insert(QStringLiteral("index"), index);
    print(invocation, done.arg(index) + QLatin1Char('\n') + toText(after), object);
    co_return kExitSuccess;
}

QCoro::Task<int> runBackup(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    const PadSettings settings = co_await readPadSettings(device);
    if (invocation.settingsFile.isEmpty()) {
        Output::out(QString::fromUtf8(toFileContents(settings)));
        co_return kExitSuccess;
    }
    writePadSettingsFile(invocation.settingsFile, settings);
    print(invocation,
          QStringLiteral("settings of %1 written to %2\n")
              .arg(invocation.device, invocation.settingsFile),
          QJsonObject{{QStringLiteral("file"), invocation.settingsFile}});
    co_return kExitSuccess;
}

// The file as a restore may use it for this pad; refused files end here, before the pad
// is asked to change anything.
PadSettings restorableSettings(const Invocation& invocation, const StepboxDevice& pad) {
    const QString& path = invocation.settingsFile;
    QByteArray contents;
    try {
        contents = readPadSettingsFileContents(path);
    } catch (const PadSettingsFileUnreadable& error) {
        throw CommandFailure(QStringLiteral("could not read %1: %2").arg(path, error.message()),
                             kExitFailure);
    }
    PadSettings settings;
    try {
        settings = padSettingsFromFileContents(contents);
    } catch (const PadSettingsFileError& error) {
        throw CommandFailure(QStringLiteral("%1 is refused: %2").arg(path, error.message()),
                             kExitFailure);
    }
    const QString padType = deviceTypeName(summarize(pad).deviceType);
    if (settings.deviceType != padType)
        throw CommandFailure(QStringLiteral("%1 is refused: it holds the settings of a device of "
                                            "type %2, and %3 is of type %4")
                                 .arg(path, settings.deviceType, invocation.device, padType),
                             kExitFailure);
    if (invocation.restoreAlias) {
        if (!settings.alias)
            throw CommandFailure(
                QStringLiteral("%1 is refused for --alias: it holds no alias").arg(path),
                kExitFailure);
        if (!padCanKeepAlias(*settings.alias))
            throw CommandFailure(QStringLiteral("%1 is refused for --alias: its alias is not one "
                                                "the pad can keep (at most %2 bytes of UTF-8, no "
                                                "NUL)")
                                     .arg(path)
                                     .arg(kMaxAliasBytes),
                                 kExitFailure);
    }
    return settings;
}

QString pendingAdvice(const Invocation& invocation) {
    return QStringLiteral("the changes are pending: 'vantrelle-cli save %1' keeps them, "
                          "'vantrelle-cli discard %1' drops them")
        .arg(invocation.device);
}

// Puts `target` on the pad as pending changes (saved with --save) and prints what changed.
QCoro::Task<int> restoreOnto(StepboxDevicePtr device, Invocation invocation, PadSettings target) {
    const PadSettings current = co_await readPadSettings(device);
    const RestorePreview preview = previewRestore(current, target, invocation.restoreAlias);
    for (const QString& note : preview.notes)
        printError(QStringLiteral("note: ") + note);

    RestoreReport report;
    try {
        report = co_await restorePadSettings(device, current, target, invocation.restoreAlias);
    } catch (const RestoreFailure& failure) {
        const QStringList& changed = failure.changed();
        throw CommandFailure(
            failure.step() + QStringLiteral("; ") +
                (changed.isEmpty() ? QStringLiteral("no curve was changed; the pad is as it was")
                                   : QStringLiteral("already changed: ") +
                                         changed.join(QStringLiteral(", ")) + QStringLiteral("; ") +
                                         (failure.putBack()
                                              ? QStringLiteral("the pad was put back as it was")
                                              : pendingAdvice(invocation))),
            kExitFailure);
    }

    QJsonObject curves;
    QString text;
    bool changedCurves = false;
    for (ArrowDirection arrow : kArrowDirections) {
        const CurveChangeCounts& counts = report.curves[static_cast<std::size_t>(arrow)];
        const QString name = directionName(arrow);
        curves.insert(name, QJsonObject{{QStringLiteral("added"), counts.added},
                                        {QStringLiteral("moved"), counts.moved},
                                        {QStringLiteral("removed"), counts.removed}});
        if (counts.isEmpty()) {
            text += QStringLiteral("%1: unchanged\n").arg(name);
            continue;
        }
        changedCurves = true;
        text += QStringLiteral("%1: %2 moved, %3 added, %4 removed\n")
                    .arg(name)
                    .arg(counts.moved)
                    .arg(counts.added)
                    .arg(counts.removed);
    }
    if (report.aliasChanged)
        text += QStringLiteral("alias: set to \"%1\"\n").arg(escapeControls(*target.alias));

    // Only the kinds a restore touches: other pending settings are the user's to decide
    // on. An earlier restore left pending is saved too, as the pad now holds the file.
    const bool save = invocation.saveAfterRestore;
    if (save) {
        std::vector<PendingChange> restored{PendingChange::sensorProfile};
        if (invocation.restoreAlias)
            restored.push_back(PendingChange::alias);
        co_await device->savePendingChanges(restored);
        text += QStringLiteral("saved\n");
    } else if (changedCurves || report.aliasChanged) {
        text += QStringLiteral("the changes are pending until saved ('vantrelle-cli save %1')\n")
                    .arg(invocation.device);
    }
    print(invocation, text,
          QJsonObject{{QStringLiteral("curves"), curves},
                      {QStringLiteral("aliasChanged"), report.aliasChanged},
                      {QStringLiteral("saved"), save},
                      {QStringLiteral("notes"), QJsonArray::fromStringList(preview.notes)}});
    co_return kExitSuccess;
}

QCoro::Task<int> runRestore(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    const PadSettings target = restorableSettings(invocation, *device);
    co_return co_await restoreOnto(device, invocation, target);
}

PresetLibrary presetLibrary() {
    return PresetLibrary(PresetLibrary::sharedDataDirectory());
}

// A library failure is the user's to fix (a name taken, none such): a usage-like failure.
template <typename Action>
auto inLibrary(Action action) {
    try {
        return action();
    } catch (const PresetLibraryError& error) {
        throw CommandFailure(error.message(), kExitFailure);
    }
}

QCoro::Task<int> runPresetList(Invocation invocation) {
    const QList<PresetEntry> entries = presetLibrary().entries();
    if (invocation.idsOnly && !invocation.global.json) {
        for (const PresetEntry& entry : entries)
            Output::out(escapeControls(entry.name) + QLatin1Char('\n'));
        co_return kExitSuccess;
    }
    printList(
        invocation, entries, [](const PresetEntry& e) { return toJson(e); },
        [](const PresetEntry& e) { return tableRow(e); },
        QStringLiteral("no presets saved and no backups made before updates"));
    co_return kExitSuccess;
}

QCoro::Task<int> runPresetSave(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    // The name is checked before the pad is read: a bad one should cost nothing.
    if (const QString problem = PresetLibrary::nameProblem(invocation.presetName);
        !problem.isEmpty())
        throw CommandFailure(problem, kExitUsage);
    const PadSettings settings = co_await readPadSettings(device);
    PresetLibrary library = presetLibrary();
    const PresetEntry entry = inLibrary(
        [&] { return library.save(invocation.presetName, settings, invocation.replacePreset); });
    print(invocation,
          QStringLiteral("preset \"%1\" saved from %2\n").arg(entry.name, invocation.device),
          toJson(entry));
    co_return kExitSuccess;
}

QCoro::Task<int> runPresetApply(StepboxDevicePtr device, Invocation invocation, StopSignal*) {
    const PresetEntry entry =
        inLibrary([&] {
            const auto found = presetLibrary().find(invocation.presetName);
            if (!found)
                throw PresetLibraryError(
                    QStringLiteral("there is no preset \"%1\" ('vantrelle-cli preset list' "
                                   "shows them)")
                        .arg(invocation.presetName));
            return *found;
        });
    // The same checks as a file given to restore; the library's copy is only read.
    Invocation asRestore = invocation;
    asRestore.settingsFile = entry.path;
    const PadSettings target = restorableSettings(asRestore, *device);
    co_return co_await restoreOnto(device, invocation, target);
}

QCoro::Task<int> runPresetDelete(Invocation invocation) {
    PresetLibrary library = presetLibrary();
    const QString name = invocation.presetName;
    inLibrary([&] { library.remove(name); });
    print(invocation, QStringLiteral("preset \"%1\" deleted\n").arg(name),
          QJsonObject{{QStringLiteral("deleted"), name}});
    co_return kExitSuccess;
}

// The DFU utility of this system, unless the demo brought its own bootloader.
void installDfuPlatform(const Invocation& invocation) {
    if (!invocation.global.demo)
        dfulink::registerDesktopDfuPlatform();
}

QCoro::Task<int> runDfuList(Invocation invocation) {
    installDfuPlatform(invocation);
    const dfulink::DfuDeviceList devices = co_await dfulink::Dfu::getDevices();
    // The device's own text form, one per line: the same text the console logs.
    printList(
        invocation, devices, [](const auto& device) { return toJson(*device); },
        [](const auto& device) { return tableRow(*device); },
        QStringLiteral("no devices in DFU mode found"));
    co_return kExitSuccess;
}

FirmwareRepository repositoryFor(const Invocation& invocation) {
    return invocation.firmwareHost ? FirmwareRepository(*invocation.firmwareHost,
                                                        QSslConfiguration::defaultConfiguration())
                                   : FirmwareRepository();
}

QCoro::Task<int> runFirmwareList(Invocation invocation) {
    const FirmwareRepository repository = repositoryFor(invocation);
    const QList<OnlineVersion> versions = co_await repository.getOnlineVersions();
    printList(
        invocation, versions, [](const OnlineVersion& v) { return toJson(v); },
        [](const OnlineVersion& v) { return tableRow(v); },
        QStringLiteral("the catalogue lists no releases"));
    co_return kExitSuccess;
}

// The device to flash: a pad found by discovery, or a device already in DFU mode.
QCoro::Task<firmware::UpdatableDevice> updatableDevice(Invocation invocation) {
    if (const std::optional<DfuDeviceId> id = parseDfuDeviceId(invocation.device)) {
        const dfulink::DfuDeviceList listed = co_await dfulink::Dfu::getDevices();
        dfulink::DfuDeviceList matching;
        for (const auto& device : listed)
            if (device->vendorId() == id->vendorId && device->productId() == id->productId &&
                device->alternateSetting() == 0)
                matching.append(device);
        if (matching.isEmpty())
            throw CommandFailure(QStringLiteral("no device in DFU mode is %1 ('vantrelle-cli dfu "
                                                "list' shows them)")
                                     .arg(invocation.device),
                                 kExitFailure);
        // Two attached boards of one kind look alike here; writing to the wrong one is
        // not a guess to make.
        if (matching.size() > 1)
            throw CommandFailure(QStringLiteral("%1 devices in DFU mode are %2; attach only the "
                                                "one to update")
                                     .arg(QString::number(matching.size()), invocation.device),
                                 kExitFailure);
        co_return firmware::UpdatableDevice(firmware::DfuUpdatableDevice{matching.first()});
    }
    const DevicePtr device = co_await findDevice(invocation);
    auto stepbox = std::dynamic_pointer_cast<StepboxDevice>(device);
    if (!stepbox || !device->isUpdatable())
        throw CommandFailure(
            QStringLiteral("\"%1\" is not a Stepbox (its type is %2); its "
                           "firmware cannot be updated from here")
                .arg(invocation.device, deviceTypeName(summarize(*device).deviceType)),
            kExitFailure);
    firmware::VantrelleUpdatableDevice pad =
        co_await firmware::VantrelleUpdatableDevice::fromDevice(stepbox);
    co_return firmware::UpdatableDevice(std::move(pad));
}

// The release `flash` asked for, from the catalogue.
QCoro::Task<OnlineVersion> chosenRelease(Invocation invocation, DeviceType type) {
    const FirmwareRepository repository = repositoryFor(invocation);
    const QList<OnlineVersion> versions = co_await repository.getOnlineVersions();
    const FlashSource& source = invocation.flashSource;
    const QString typeName = deviceTypeName(type);
    if (source.kind == FlashSource::Kind::latest) {
        const auto latest = firmware::OnlineVersionsLoadSuccess{versions}.getLatestVersion(type);
        if (!latest)
            throw CommandFailure(
                QStringLiteral("the catalogue offers no release for %1").arg(typeName),
                kExitFailure);
        co_return *latest;
    }
    for (const OnlineVersion& version : versions)
        if (version.deviceType == type && version.major == source.major &&
            version.minor == source.minor && version.patch == source.patch)
            co_return version;
    throw CommandFailure(QStringLiteral("the catalogue has no release %1.%2.%3 for %4 "
                                        "('vantrelle-cli firmware list' shows them)")
                             .arg(QString::number(source.major), QString::number(source.minor),
                                  QString::number(source.patch), typeName),
                         kExitFailure);
}

// Shows the states of a run: a line redrawn in place on a terminal, a line per visible
// change when piped, a JSON object per state with --json.
class UpdatePrinter {
public:
    explicit UpdatePrinter(bool json)
        : m_json(json), m_terminal(!json && ::isatty(::fileno(stdout)) == 1) {}

    void show(const firmware::UpdateState& state) {
        if (m_json) {
            const QJsonObject object = toJson(state);
            if (!object.isEmpty())
                Output::out(jsonLine(object));
            return;
        }
        const QString line = updateLine(state);
        if (line.isEmpty() || line == m_lastLine)
            return;
        const firmware::UpdateInProgress* progress = firmware::progressOf(state);
        if (!m_terminal) {
            Output::out(line + QLatin1Char('\n'));
        } else {
            // A finished step keeps its line; the running one is redrawn.
            const bool newStep = m_drawn && progress->step != m_lastStep;
            Output::out((newStep ? QStringLiteral("\n") : QString()) + QStringLiteral("\r\x1b[K") +
                        line);
            m_drawn = true;
        }
        m_lastLine = line;
        m_lastStep = progress->step;
    }

    void finish() {
        if (m_terminal && m_drawn)
            Output::out(QStringLiteral("\n"));
        m_drawn = false;
    }

    // A diagnostic line on standard error: on a terminal it must not land in the middle of
    // the line being redrawn.
    void interject(const QString& text) {
        if (!m_terminal || !m_drawn) {
            Output::err(escapeControls(text, true) + QLatin1Char('\n'));
            return;
        }
        Output::out(QStringLiteral("\r\x1b[K"));
        Output::err(escapeControls(text, true) + QLatin1Char('\n'));
        Output::out(m_lastLine);
    }

    bool onTerminal() const { return m_terminal; }

private:
    const bool m_json;
    const bool m_terminal;
    bool m_drawn = false;
    int m_lastStep = -1;
    QString m_lastLine;
};

QCoro::Task<int> runFlash(Invocation invocation, StopSignal* stop) {
    installDfuPlatform(invocation);
    const firmware::UpdatableDevice device = co_await updatableDevice(invocation);
    DeviceType type = DeviceType::stepbox; // the only kind in DFU mode that the catalogue knows
    if (const auto* pad = std::get_if<firmware::VantrelleUpdatableDevice>(&device))
        if (const auto* protocolDevice = dynamic_cast<const ProtocolDevice*>(pad->device.get()))
            type = protocolDevice->deviceType();

    const bool local = invocation.flashSource.kind == FlashSource::Kind::file;
    std::optional<QString> file;
    std::optional<OnlineVersion> release;
    if (local)
        file = invocation.flashSource.file;
    else
        release = co_await chosenRelease(invocation, type);

    // The console's data folder: the backup taken before the switch then shows up among
    // the presets of both programs.
    firmware::UpdateSettings settings;
    settings.downloadDirectory = PresetLibrary::sharedDataDirectory();
    settings.skipBackup = invocation.skipBackup;
    firmware::UpdateCubit cubit(device, local ? firmware::UpdateMode::localFile
                                              : firmware::UpdateMode::onlineVersion,
                                file, release, settings);
    UpdatePrinter printer(invocation.global.json);
    QObject::connect(&cubit, &CubitBase::stateChanged, &cubit,
                     [&printer, &cubit] { printer.show(cubit.state()); });
    std::optional<ScopedLogSink> aroundProgress;
    if (printer.onTerminal())
        aroundProgress.emplace([&printer](const QString& line) { printer.interject(line); });
    // A DFU utility stopped mid-write leaves the pad in DFU mode, and one left running
    // without us writes on unseen: a stop request lets the run end first.
    if (stop)
        QObject::connect(stop, &StopSignal::stopRequested, &cubit, [&printer] {
            printer.interject(
                firmware::isDeviceBeingWritten()
                    ? QStringLiteral("vantrelle-cli: a pad is being written; stopping now can "
                                     "leave it in DFU mode, so the write is finished first")
                    : QStringLiteral("vantrelle-cli: the update ends first; it stops by itself "
                                     "if the pad or the server does not answer"));
        });
    co_await cubit.start();
    aroundProgress.reset();
    printer.finish();
    if (const auto* failed = std::get_if<firmware::UpdateFailed>(&cubit.state())) {
        if (failed->backupFailed)
            throw CommandFailure(failed->message +
                                     QStringLiteral("\nTo update without a backup, run the same "
                                                    "command with --no-backup."),
                                 kExitFailure);
        throw CommandFailure(failed->message, kExitFailure);
    }
    co_return kExitSuccess;
}

QCoro::Task<int> dispatch(Invocation invocation, StopSignal* stop) {
    switch (invocation.command) {
    case CommandKind::list:
        co_return co_await runList(invocation);
    case CommandKind::info:
        co_return co_await runInfo(invocation);
    case CommandKind::alias:
        co_return co_await onStepbox(invocation, stop, &runAlias);
    case CommandKind::power:
        co_return co_await onStepbox(invocation, stop, &runPower);
    case CommandKind::pending:
        co_return co_await onStepbox(invocation, stop, &runPending);
    case CommandKind::save:
    case CommandKind::discard:
        co_return co_await onStepbox(invocation, stop, &runSaveOrDiscard);
    case CommandKind::bootloader:
        co_return co_await onStepbox(invocation, stop, &runBootloader);
    case CommandKind::state:
        co_return co_await onStepbox(invocation, stop, &runState);
    case CommandKind::curve:
        co_return co_await onStepbox(invocation, stop, &runCurve);
    case CommandKind::backup:
        co_return co_await onStepbox(invocation, stop, &runBackup);
    case CommandKind::restore:
        co_return co_await onStepbox(invocation, stop, &runRestore);
    case CommandKind::dfuList:
        co_return co_await runDfuList(invocation);
    case CommandKind::firmwareList:
        co_return co_await runFirmwareList(invocation);
    case CommandKind::flash:
        co_return co_await runFlash(invocation, stop);
    case CommandKind::presetList:
        co_return co_await runPresetList(invocation);
    case CommandKind::presetSave:
        co_return co_await onStepbox(invocation, stop, &runPresetSave);
    case CommandKind::presetApply:
        co_return co_await onStepbox(invocation, stop, &runPresetApply);
    case CommandKind::presetDelete:
        co_return co_await runPresetDelete(invocation);
    case CommandKind::overlay:
#ifdef VANTRELLE_WITH_OVERLAY
        co_return co_await runOverlay(invocation, stop);
#else
        throw CommandFailure(QStringLiteral("this build has no stream overlay"), kExitFailure);
#endif
    }
    co_return kExitUsage;
}

} // namespace

Discovery discoveryFor(const GlobalOptions& options) {
    return buildDiscovery({!options.noSerial, options.allPorts, options.endpoints});
}

QCoro::Task<int> runInvocation(Invocation invocation, StopSignal* stop) {
    QString failure;
    int exitCode = kExitFailure;
#ifdef VANTRELLE_WITH_DEMO
    // Lives until the command has ended: the pad, its bootloader and the catalogue.
    std::unique_ptr<demo::DemoSession> demoSession;
#endif
    try {
        if (invocation.global.demo) {
#ifdef VANTRELLE_WITH_DEMO
            demoSession = std::make_unique<demo::DemoSession>();
            invocation.global.endpoints.insert(
                invocation.global.endpoints.begin(),
                {demoSession->padAddress(), demoSession->padPort()});
            if (!invocation.firmwareHost)
                invocation.firmwareHost = demoSession->catalogueHost();
            invocation.device = demoSession->resolveDevice(invocation.device);
#else
            throw CommandFailure(QStringLiteral("this build has no demo"), kExitUsage);
#endif
        }
        co_return co_await dispatch(invocation, stop);
    } catch (const CommandFailure& error) {
        failure = error.message();
        exitCode = error.exitCode();
    } catch (const RecoverableError& error) {
        failure = error.toString();
    } catch (...) {
        // A pad that answers nonsense must not take the process down with a backtrace.
        failure = describeException(std::current_exception());
    }
    printError(failure);
    co_return exitCode;
}

} // namespace vantrelle::cli
