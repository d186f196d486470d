#pragma once

// What the runners share: the failure a command ends with, printing by the --json choice,
// finding and opening the device named, and the pieces several commands stand on (the DFU
// utility, the catalogue, the preset library).

#include "command.h"
#include "devices/device.h"
#include "devices/device_finder.h"
#include "devices/stepbox/backup/preset_library.h"
#include "devices/stepbox/recording/recording.h"
#include "devices/stepbox/stepbox_device.h"
#include "devices/discovery.h"
#include "output.h"
#include "render.h"
#include "devices/repository/firmware_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vantrelle::cli {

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

// "vantrelle-cli: TEXT" on standard error, escaped.
void printError(const QString& text);

// Prints `text` or `object` by the --json choice.
void print(const CommandContext& context, const QString& text, const QJsonObject& object);

// A list command's output: a JSON array, or one line per item, or a note on standard
// error when there are none (standard output then stays empty for scripts).
template <typename Items, typename ItemJson, typename ItemText>
void printList(const CommandContext& context, const Items& items, ItemJson itemJson,
               ItemText itemText, const QString& noneFound) {
    if (context.global.json) {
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

// Discovery as the global options ask: the machine's serial ports unless told otherwise
// (a pad's, or every one with --all-ports), and the TCP endpoints given.
devices::Discovery discoveryFor(const GlobalOptions& options);

DeviceSummary summarize(const devices::Device& device);

// A pad over TCP named without the --connect that would let discovery reach it: it can
// never be found.
bool namesUnconnectedTcpPad(const CommandContext& context, const QString& device);

// Why `device`, named on the command line, was not found, and what to do about it.
QString notFoundMessage(const CommandContext& context, const QString& device,
                        const devices::DeviceScan& scan);

CommandFailure notAStepbox(const QString& name, const devices::Device& device);

// Closes `device`; a failure only goes to the log, as the command's result stands.
QCoro::Task<> closeQuietly(devices::DevicePtr device);

// Opens no port but the one named.
QCoro::Task<devices::DevicePtr> findDevice(CommandContext context, QString device);

using PadCommand = std::function<QCoro::Task<int>(devices::StepboxDevicePtr pad)>;

// Scan, find, open, run, and close again whatever happened: a pad left open over TCP
// would keep its connection until the process ends.
QCoro::Task<int> onStepbox(CommandContext context, QString device, PadCommand command);

// The same for a command whose runner on the pad takes its options and context: most
// runners are `return onStepbox(options, context, &onPad);`.
template <typename Options>
QCoro::Task<int> onStepbox(Options options, CommandContext context,
                           QCoro::Task<int> (*command)(devices::StepboxDevicePtr, Options,
                                                       CommandContext)) {
    QString device = options.device;
    // Not a coroutine: the runner gets its own copies when it starts.
    PadCommand onPad = [command, options = std::move(options),
                        context](devices::StepboxDevicePtr pad) {
        return command(std::move(pad), options, context);
    };
    return onStepbox(std::move(context), std::move(device), std::move(onPad));
}

// The recording in `file`, read whole, or the command's failure naming the file and why.
devices::Recording readRecordingOrFail(const QString& file);

// "Stepbox 12345678 (Front room), recorded 2026-12-17T18:00:00.000Z: 48210 readings over
// 60.0 s", what a report on a recording starts with.
QString recordingHeading(const devices::Recording& recording);

// The DFU utility of this system, unless the demo brought its own bootloader.
void installDfuPlatform(const GlobalOptions& options);

// The catalogue at `host`, or at the built-in host.
devices::FirmwareRepository repositoryFor(const std::optional<QString>& host);

// The library of presets and update backups, shared with the console.
devices::PresetLibrary presetLibrary();

// A library failure is the user's to fix (a name taken, none such): a usage-like failure.
template <typename Action> auto inLibrary(Action action) {
    try {
        return action();
    } catch (const devices::PresetLibraryError& error) {
        throw CommandFailure(error.message(), kExitFailure);
    }
}

} // namespace vantrelle::cli
