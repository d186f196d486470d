/*
 * Implements `flash DEVICE`, which writes a firmware image to a pad found by discovery or to a
 * board already in DFU mode. Parse checks the device name and that exactly one image source was
 * given. Run resolves the device through updatableDevice and, for a catalogue image, picks the
 * release through chosenRelease. It then drives an UpdateCubit whose state changes feed
 * UpdatePrinter. While the cubit runs, log lines and stop requests go through the printer's
 * interject so they do not tear the redrawn line. A failed final state becomes a CommandFailure,
 * with a --no-backup hint when the backup failed.
 */
#include "commands/flash.h"

#include "command_support.h"
#include "devices/protocol_device.h"
#include "dfu_platform_interface.h"
#include "firmware_update/state/online_versions_cubit.h"
#include "firmware_update/state/update_cubit.h"
#include "vantrelle/core/log.h"
#include "vantrelle/core/stop_signal.h"

#include <cstdio>
#include <unistd.h>

namespace vantrelle::cli {

using namespace devices;

// Accepts only the exact form dfu:VVVV:PPPP. For example, "dfu:1a2b:3c4d" gives vendor 0x1a2b and
// product 0x3c4d. By contrast, "dfu:1A2B:3c4d" and "dfu:a2b:3c4d" return nullopt, because
// uppercase digits and lengths other than four are refused.
std::optional<DfuDeviceId> parseDfuDeviceId(const QString& device) {
    const QStringList parts = device.split(QLatin1Char(':'));
    // Exactly three colon-separated fields are required, so a trailing part such as
    // dfu:1a2b:3c4d:0 fails here.
    if (parts.size() != 3 || parts[0] != QStringLiteral("dfu"))
        return std::nullopt;
    quint16 numbers[2] = {};
    for (int i = 0; i < 2; ++i) {
        const QString& hex = parts[i + 1];
        // The digit check runs before toUShort, which on its own would also take uppercase hex
        // digits.
        const bool lowerHex = std::all_of(hex.begin(), hex.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        });
        if (hex.size() != 4 || !lowerHex)
            return std::nullopt;
        // With four lowercase hex digits already checked, the value fits in 16 bits and the
        // conversion cannot fail, so its ok flag is not asked for.
        numbers[i] = hex.toUShort(nullptr, 16);
    }
    return DfuDeviceId{numbers[0], numbers[1]};
}

namespace commands {
namespace {

// The device to flash: a pad found by discovery, or a device already in DFU mode.
QCoro::Task<firmware::UpdatableDevice> updatableDevice(Flash options, CommandContext context) {
    // A name in the dfu: form skips discovery. Instead, the DFU library's current list is
    // filtered, and exactly one entry must remain.
    if (const std::optional<DfuDeviceId> id = parseDfuDeviceId(options.device)) {
        const dfulink::DfuDeviceList listed = co_await dfulink::Dfu::getDevices();
        dfulink::DfuDeviceList matching;
        // An entry matches on vendor ID, product ID and alternate setting 0; listed entries with
        // any other alternate setting are never chosen.
        for (const auto& device : listed)
            if (device->vendorId() == id->vendorId && device->productId() == id->productId &&
                device->alternateSetting() == 0)
                matching.append(device);
        // No match ends the command with kExitFailure and points the user at `dfu list`.
        if (matching.isEmpty())
            throw CommandFailure(QStringLiteral("no device in DFU mode is %1 ('vantrelle-cli dfu "
                                                "list' shows them)")
                                     .arg(options.device),
                                 kExitFailure);
        // Two attached boards of one kind look alike here; writing to the wrong one is
        // not a guess to make.
        if (matching.size() > 1)
            throw CommandFailure(QStringLiteral("%1 devices in DFU mode are %2; attach only the "
                                                "one to update")
                                     .arg(QString::number(matching.size()), options.device),
                                 kExitFailure);
        // The single match is wrapped as a DfuUpdatableDevice, the DFU-mode alternative of the
        // UpdatableDevice variant.
        co_return firmware::UpdatableDevice(firmware::DfuUpdatableDevice{matching.first()});
    }
    // Any other name goes through normal discovery. The result must be a StepboxDevice that
    // reports itself updatable; otherwise the error names the device's actual type.
    const DevicePtr device = co_await findDevice(context, options.device);
    auto stepbox = std::dynamic_pointer_cast<StepboxDevice>(device);
    if (!stepbox || !device->isUpdatable())
        throw CommandFailure(
            QStringLiteral("\"%1\" is not a Stepbox (its type is %2); its "
                           "firmware cannot be updated from here")
                .arg(options.device, deviceTypeName(summarize(*device).deviceType)),
            kExitFailure);
    // fromDevice is awaited to build the pad's updatable form before it is wrapped in the variant.
    firmware::VantrelleUpdatableDevice pad =
        co_await firmware::VantrelleUpdatableDevice::fromDevice(stepbox);
    co_return firmware::UpdatableDevice(std::move(pad));
}

// The release `flash` asked for, from the catalogue.
QCoro::Task<OnlineVersion> chosenRelease(Flash options, DeviceType type) {
    // The catalogue is fetched on each call, from --host when given. For --latest, the choice is
    // left to getLatestVersion for the device type; otherwise the first entry of that type with
    // equal major, minor and patch wins.
    const FirmwareRepository repository = repositoryFor(options.firmwareHost);
    const QList<OnlineVersion> versions = co_await repository.getOnlineVersions();
    const FlashSource& source = options.source;
    const QString typeName = deviceTypeName(type);
    if (source.kind == FlashSource::Kind::latest) {
        const auto latest = firmware::OnlineVersionsLoadSuccess{versions}.getLatestVersion(type);
        if (!latest)
            throw CommandFailure(
                QStringLiteral("the catalogue offers no release for %1").arg(typeName),
                kExitFailure);
        co_return *latest;
    }
    // For example, --version 1.4.0 on a Stepbox matches only an entry whose deviceType is stepbox
    // and whose numbers are 1, 4 and 0. An entry with the same numbers for another type is
    // skipped.
    for (const OnlineVersion& version : versions)
        if (version.deviceType == type && version.major == source.major &&
            version.minor == source.minor && version.patch == source.patch)
            co_return version;
    // Reaching this point means no entry matched, so the error spells out the requested X.Y.Z and
    // the device type.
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
    // Terminal mode is on only without --json and when standard output is a tty. Piped or JSON
    // output therefore never receives carriage returns or escape codes.
    explicit UpdatePrinter(bool json)
        : m_json(json), m_terminal(!json && ::isatty(::fileno(stdout)) == 1) {}

    // In JSON mode every state whose object is non-empty is written, repeats included. In text
    // mode an empty line, or one equal to the last shown, is dropped, so a piped run prints each
    // visible change once.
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
            // The \r moves the cursor to column 0 and ESC [K erases the rest of the line, so a
            // shorter line leaves no characters of a longer one behind. The leading newline can
            // only come once something has been drawn.
            Output::out((newStep ? QStringLiteral("\n") : QString()) + QStringLiteral("\r\x1b[K") +
                        line);
            m_drawn = true;
        }
        // The line and step are kept for the next call's duplicate check and step-change test.
        m_lastLine = line;
        m_lastStep = progress->step;
    }

    // Ends a redrawn line with a newline so later output starts on a fresh line. Clearing m_drawn
    // makes a later interject write straight to standard error.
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
        // On a terminal, the progress line is cleared before the diagnostic goes to standard
        // error. The last line is then drawn again without a newline, so redrawing carries on from
        // there.
        Output::out(QStringLiteral("\r\x1b[K"));
        Output::err(escapeControls(text, true) + QLatin1Char('\n'));
        Output::out(m_lastLine);
    }

    bool onTerminal() const { return m_terminal; }

private:
    const bool m_json;
    const bool m_terminal;
    // Set once a line has been drawn on a terminal; newlines and clears are written only after
    // that.
    bool m_drawn = false;
    // -1 means no step has been shown yet.
    int m_lastStep = -1;
    QString m_lastLine;
};

// Which image: exactly one of --file, --version and --latest, and --host only for the
// catalogue's.
Parsed<Flash> parseFlashImage(const CommandArguments& arguments, Flash options) {
    // Reads the image options after parse has taken the device. --no-backup is recorded whatever
    // the image source.
    const bool file = arguments.has(QStringLiteral("--file"));
    const bool version = arguments.has(QStringLiteral("--version"));
    const bool latest = arguments.has(QStringLiteral("--latest"));
    // Counting the three flags as 0 or 1 rejects both none and more than one; for example, --file
    // with --latest sums to 2.
    if (int(file) + int(version) + int(latest) != 1)
        return arguments.usageError(
            QStringLiteral("'flash' takes one image: --file PATH, --version X.Y.Z or --latest"));
    options.skipBackup = arguments.has(QStringLiteral("--no-backup"));
    FlashSource& source = options.source;
    if (file) {
        // A local file needs no catalogue, so --host next to --file is a usage error rather than
        // being ignored.
        if (arguments.has(QStringLiteral("--host")))
            return arguments.usageError(
                QStringLiteral("--host only goes with --version or --latest"));
        source.kind = FlashSource::Kind::file;
        source.file = arguments.value(QStringLiteral("--file"));
        // An empty path, as in --file "", is refused here rather than at run time.
        if (source.file.isEmpty())
            return arguments.usageError(QStringLiteral("--file needs a path"));
        return options;
    }
    if (version) {
        const QString text = arguments.value(QStringLiteral("--version"));
        const QStringList pieces = text.split(QLatin1Char('.'));
        std::optional<int> numbers[3];
        for (qsizetype i = 0; i < 3 && pieces.size() == 3; ++i)
            numbers[i] = parseCount(pieces[i], 65535);
        if (!numbers[0] || !numbers[1] || !numbers[2])
            return arguments.usageError(
                QStringLiteral("--version wants X.Y.Z, got \"%1\"").arg(text));
        source.kind = FlashSource::Kind::version;
        source.major = *numbers[0];
        source.minor = *numbers[1];
        source.patch = *numbers[2];
    } else {
        // --latest carries no numbers; the kind alone tells chosenRelease to ask for the newest
        // release of the device's type.
        source.kind = FlashSource::Kind::latest;
    }
    // The host is parsed for both catalogue sources; an ImmediateExit from it is returned as the
    // parse result.
    const Parsed<std::optional<QString>> host = parseHostOption(arguments);
    if (const auto* refused = std::get_if<ImmediateExit>(&host))
        return *refused;
    options.firmwareHost = std::get<std::optional<QString>>(host);
    return options;
}

} // namespace

const CommandHelp& Flash::help() {
    static const CommandHelp help{
        QStringLiteral("flash"),
        QStringLiteral("flash DEVICE (--file PATH | --version X.Y.Z | --latest) [--host HOST] "
                       "[--no-backup]"),
        QStringLiteral("Write new firmware to a pad, or to a device already in DFU mode"),
        QStringLiteral(
            "DEVICE is a pad as 'list' shows it, which is switched into DFU mode first, or\n"
            "dfu:VVVV:PPPP for a device already in DFU mode, as 'dfu list' shows it.\n"
            "  --file PATH       a local image: .hex/.ihex (Intel HEX, written at its own "
            "address)\n"
            "                    or a binary (written at 0x08000000)\n"
            "  --version X.Y.Z   that release of the online catalogue, checked against its "
            "size and MD5\n"
            "  --latest          the catalogue's latest release for the device\n"
            "  --host HOST       fetch the catalogue from HOST (may carry a :PORT) instead of "
            "the built-in host\n"
            "  --no-backup       switch a pad without saving its settings first (by default a "
            "pad whose\n"
            "                    settings cannot be backed up is left as it is)\n"
            "Shows each step and its progress: a redrawn line on a terminal, one line per "
            "state otherwise,\none JSON object per state with --json. Exit code 0 once the "
            "update is done."),
        {{QStringLiteral("--file"), true},
         {QStringLiteral("--version"), true},
         {QStringLiteral("--latest"), false},
         {QStringLiteral("--host"), true},
         {QStringLiteral("--no-backup"), false}}};
    return help;
}

// Exactly one positional argument is allowed: the device. A name starting with dfu: must already
// pass parseDfuDeviceId, so a malformed one is a usage error before any device or network is
// touched. Other names are resolved only at run time.
Parsed<Flash> Flash::parse(const CommandArguments& arguments) {
    if (arguments.positional().size() != 1)
        return arguments.wrongCount();
    Flash options;
    options.device = arguments.positional()[0];
    if (options.device.startsWith(QStringLiteral("dfu:")) && !parseDfuDeviceId(options.device))
        return arguments.usageError(
            QStringLiteral("a device in DFU mode is dfu:VVVV:PPPP with 4 lowercase hexadecimal "
                           "digits each, as 'dfu list' shows it; got \"%1\"")
                .arg(options.device));
    return parseFlashImage(arguments, std::move(options));
}

// The DFU platform is installed before updatableDevice, whose dfu: branch calls Dfu::getDevices.
QCoro::Task<int> Flash::run(Flash options, CommandContext context) {
    installDfuPlatform(context.global);
    const firmware::UpdatableDevice device = co_await updatableDevice(options, context);
    DeviceType type = DeviceType::stepbox; // the only kind in DFU mode that the catalogue knows
    // A pad found by discovery replaces the default with its own type when it is a ProtocolDevice;
    // a device named in the dfu: form keeps stepbox.
    if (const auto* pad = std::get_if<firmware::VantrelleUpdatableDevice>(&device))
        if (const auto* protocolDevice = dynamic_cast<const ProtocolDevice*>(pad->device.get()))
            type = protocolDevice->deviceType();

    // Exactly one of file and release is set, matching the UpdateMode chosen below: localFile goes
    // with the path, onlineVersion with the catalogue entry.
    const bool local = options.source.kind == FlashSource::Kind::file;
    std::optional<QString> file;
    std::optional<OnlineVersion> release;
    if (local)
        file = options.source.file;
    else
        release = co_await chosenRelease(options, type);

    // The console's data folder: the backup taken before the switch then shows up among
    // the presets of both programs.
    firmware::UpdateSettings settings;
    settings.downloadDirectory = PresetLibrary::sharedDataDirectory();
    settings.skipBackup = options.skipBackup;
    firmware::UpdateCubit cubit(
        device, local ? firmware::UpdateMode::localFile : firmware::UpdateMode::onlineVersion, file,
        release, settings);
    UpdatePrinter printer(context.global.json);
    // The lambda captures printer and cubit by reference; both live in this coroutine frame until
    // run returns. The cubit is also the connection's context object, so Qt drops the connection
    // when the cubit is destroyed.
    QObject::connect(&cubit, &CubitBase::stateChanged, &cubit,
                     [&printer, &cubit] { printer.show(cubit.state()); });
    // On a terminal, a ScopedLogSink hands log lines to interject while the update runs. It is
    // reset right after start returns.
    std::optional<ScopedLogSink> aroundProgress;
    if (printer.onTerminal())
        aroundProgress.emplace([&printer](const QString& line) { printer.interject(line); });
    // A DFU utility stopped mid-write leaves the pad in DFU mode, and one left running
    // without us writes on unseen: a stop request lets the run end first.
    if (context.stop)
        QObject::connect(context.stop, &StopSignal::stopRequested, &cubit, [&printer] {
            // The message depends on isDeviceBeingWritten at the moment of the request. The
            // handler only reports; it does not touch the cubit.
            printer.interject(
                firmware::isDeviceBeingWritten()
                    ? QStringLiteral("vantrelle-cli: a pad is being written; stopping now can "
                                     "leave it in DFU mode, so the write is finished first")
                    : QStringLiteral("vantrelle-cli: the update ends first; it stops by itself "
                                     "if the pad or the server does not answer"));
        });
    // start is awaited to the end. The sink is reset and the last line finished before any error
    // is thrown, so the failure message starts on a fresh line.
    co_await cubit.start();
    aroundProgress.reset();
    printer.finish();
    // Only an UpdateFailed final state is an error; any other final state exits with kExitSuccess.
    if (const auto* failed = std::get_if<firmware::UpdateFailed>(&cubit.state())) {
        // When the backup failed, the message gains a hint to rerun with --no-backup, which the
        // help describes as switching without saving settings.
        if (failed->backupFailed)
            throw CommandFailure(failed->message +
                                     QStringLiteral("\nTo update without a backup, run the same "
                                                    "command with --no-backup."),
                                 kExitFailure);
        throw CommandFailure(failed->message, kExitFailure);
    }
    co_return kExitSuccess;
}

} // namespace commands
} // namespace vantrelle::cli
