/*
 * Gives the command runners their shared steps: printing by the --json choice, discovery built
 * from the global options, finding the one named device by scanning only its port, and running a
 * command on an opened Stepbox. Failures the user should see become a CommandFailure carrying an
 * exit code. notFoundMessage turns a scan's busy, refused and unchecked ports into advice.
 * onStepbox calls findDevice, checks the type, opens the device, runs the PadCommand and awaits
 * closeQuietly before passing any exception on.
 */
#include "command_support.h"

#include <QLocale>

#include "devices/comms/tcp/tcp_comm_port.h"
#include "desktop/dfu_desktop_platform.h"
#include "devices/device_manager.h"
#include "devices/protocol_device.h"
#include "devices/stepbox/recording/recording_file.h"
#include "vantrelle/core/access_hint.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <QSslConfiguration>

namespace vantrelle::cli {

using namespace devices;

void printError(const QString& text) {
    Output::err(QStringLiteral("vantrelle-cli: ") + escapeControls(text, true) + QLatin1Char('\n'));
}

void print(const CommandContext& context, const QString& text, const QJsonObject& object) {
    // Only one of the two is written, chosen by --json.
    Output::out(context.global.json ? jsonLine(object) : text);
}

Discovery discoveryFor(const GlobalOptions& options) {
    // The first field is negated: serial discovery stays on unless --no-serial was given.
    return buildDiscovery({!options.noSerial, options.allPorts, options.endpoints});
}

DeviceSummary summarize(const Device& device) {
    DeviceSummary summary;
    summary.id = device.id();
    // Only a ProtocolDevice has a type, serial number and version; for any other device these
    // fields keep their defaults.
    if (const auto* protocolDevice = dynamic_cast<const ProtocolDevice*>(&device)) {
        summary.deviceType = protocolDevice->deviceType();
        summary.serialNumber = protocolDevice->serialNumber();
        summary.version = protocolDevice->version().toString();
    }
    summary.isStepbox = dynamic_cast<const StepboxDevice*>(&device) != nullptr;
    return summary;
}

bool namesUnconnectedTcpPad(const CommandContext& context, const QString& device) {
    QString host;
    quint16 port = 0;
    // A name that TcpCommPort::parseId does not read as a host and port is never a TCP pad.
    if (!TcpCommPort::parseId(device, &host, &port))
        return false;
    const auto& endpoints = context.global.endpoints;
    // True when no --connect endpoint matches both host and port; the same host on another port
    // still counts as unconnected.
    return std::none_of(endpoints.begin(), endpoints.end(), [&](const auto& endpoint) {
        return endpoint.host == host && endpoint.port == port;
    });
}

QString notFoundMessage(const CommandContext& context, const QString& device,
                        const DeviceScan& scan) {
    // The checks run from the most specific reason to the generic one: a port in use, a port
    // refused, or a port skipped without --all-ports, and only then "not found".
    if (scan.busyPorts.contains(device))
        return QStringLiteral("\"%1\" is in use by another program; close it and try again")
            .arg(device);
    if (scan.refusedPorts.contains(device)) {
        // The hint is built from every refused port, not just this one, and is added on its own
        // line only when it is not empty.
        const QString hint = serialPortAccessHint(scan.refusedPorts);
        return QStringLiteral("could not open \"%1\": access was refused").arg(device) +
               (hint.isEmpty() ? QString() : QStringLiteral("\n") + hint);
    }
    if (scan.uncheckedPorts.contains(device))
        return QStringLiteral("\"%1\" was not opened: it is not a pad's USB serial port, and "
                              "opening it may restart the device behind it (--all-ports looks "
                              "for pads on every serial port)")
            .arg(device);
    const QString message = QStringLiteral("no device \"%1\" found").arg(device);
    if (namesUnconnectedTcpPad(context, device))
        return message + QStringLiteral(" (a pad over TCP needs --connect %1)")
                             .arg(device.mid(QStringLiteral("tcp:").size()));
    return message + QStringLiteral(" ('vantrelle-cli list' shows the devices)");
}

CommandFailure notAStepbox(const QString& name, const Device& device) {
    return CommandFailure(QStringLiteral("\"%1\" is not a Stepbox (its type is %2); only "
                                         "'info' works with it")
                              .arg(name, deviceTypeName(summarize(device).deviceType)),
                          kExitFailure);
}

QCoro::Task<> closeQuietly(DevicePtr device) {
    try {
        // Only a RecoverableError is swallowed; any other exception still reaches the caller.
        co_await device->close();
    } catch (const RecoverableError& error) {
        // The command's own result stands; a pad that vanished after answering is no news.
        logLine(QStringLiteral("Failed to close %1: %2").arg(device->id(), error.toString()));
    }
}

QCoro::Task<DevicePtr> findDevice(CommandContext context, QString device) {
    // Scans only the named port. A scan may list several devices, and only an exact id match
    // counts.
    const auto manager = discoveryFor(context.global).devices;
    const DeviceScan scan = co_await manager->scanPort(device);
    for (const DevicePtr& found : scan.devices)
        if (found->id() == device)
            co_return found;
    throw CommandFailure(notFoundMessage(context, device, scan), kExitFailure);
}

QCoro::Task<int> onStepbox(CommandContext context, QString name, PadCommand command) {
    const DevicePtr device = co_await findDevice(context, name);
    // The type is checked before opening, so a device of another type is never opened.
    auto stepbox = std::dynamic_pointer_cast<StepboxDevice>(device);
    if (!stepbox)
        throw notAStepbox(name, *device);
    if (!co_await device->open())
        throw CommandFailure(QStringLiteral("could not open \"%1\"").arg(name), kExitFailure);

    // Stays a failure unless the command returns a code.
    int exitCode = kExitFailure;
    std::exception_ptr failure;
    // The exception is held instead of being rethrown at once, because co_await is not allowed
    // inside a catch handler. The device is closed first, and then the exception continues to the
    // caller.
    try {
        exitCode = co_await command(stepbox);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeQuietly(device);
    if (failure)
        std::rethrow_exception(failure);
    co_return exitCode;
}

void installDfuPlatform(const GlobalOptions& options) {
    // With --demo, the demo brings its own bootloader, so the desktop DFU utility is not
    // registered.
    if (!options.demo)
        dfulink::registerDesktopDfuPlatform();
}

FirmwareRepository repositoryFor(const std::optional<QString>& host) {
    // A given host is reached with the default TLS configuration; with no host, the repository's
    // default constructor is used.
    return host ? FirmwareRepository(*host, QSslConfiguration::defaultConfiguration())
                : FirmwareRepository();
}

PresetLibrary presetLibrary() {
    return PresetLibrary(PresetLibrary::sharedDataDirectory());
}

devices::Recording readRecordingOrFail(const QString& file) {
    try {
        return devices::readRecordingFile(file);
    } catch (const devices::RecordingFileError& error) {
        // The message names the file and the reason, as in "take.rec is refused: REASON", and it
        // ends with exit code 1.
        throw CommandFailure(QStringLiteral("%1 is refused: %2").arg(file, error.message()),
                             kExitFailure);
    }
}

QString recordingHeading(const devices::Recording& recording) {
    const devices::RecordingHeader& header = recording.header;
    // With 48210 readings and a durationUs of 60000000, the heading ends "48210 readings over 60.0
    // s". The C locale keeps the decimal point a dot, and only the alias is escaped.
    return QStringLiteral("Stepbox %1 (%2), recorded %3: %4 readings over %5 s")
        .arg(header.pad.serialNumber)
        .arg(escapeControls(header.pad.alias.value_or(QStringLiteral("no alias"))),
             header.started.toString(Qt::ISODateWithMs))
        .arg(recording.readings.size())
        .arg(QLocale::c().toString(static_cast<double>(recording.durationUs) / 1e6, 'f', 1));
}

} // namespace vantrelle::cli
