#include "arguments.h"

#include <QMap>
#include <cmath>

#ifdef VANTRELLE_WITH_OVERLAY
#include "overlay/listen_address.h"
#endif

namespace vantrelle::cli {
namespace {

using devices::ArrowDirection;
using devices::TcpCommPortFinder;

const QString kProgram = QStringLiteral("vantrelle-cli");

struct OptionSpec {
    QString name; // with the dashes
    bool takesValue = false;
};

struct CommandSpec {
    QString name; // "state", "dfu list"
    CommandKind kind;
    QString usage;
    QString summary;
    QString details;
    std::vector<OptionSpec> options;
};

const std::vector<CommandSpec>& commandSpecs() {
    static const std::vector<CommandSpec> specs = {
        {QStringLiteral("list"),
         CommandKind::list,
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
         {{QStringLiteral("--ids"), false}}},
        {QStringLiteral("info"),
         CommandKind::info,
         QStringLiteral("info DEVICE"),
         QStringLiteral("Show a device's identity and alias"),
         QString(),
         {}},
        {QStringLiteral("alias"),
         CommandKind::alias,
         QStringLiteral("alias DEVICE [NEW_ALIAS]"),
         QStringLiteral("Show the alias, or set a new one (a pending change until saved)"),
         QStringLiteral("NEW_ALIAS may be empty and holds at most 30 bytes of UTF-8. Put \"--\" "
                        "before an alias that starts with a dash."),
         {}},
        {QStringLiteral("power"),
         CommandKind::power,
         QStringLiteral("power DEVICE"),
         QStringLiteral("Show the nine USB power figures value0 to value8"),
         QString(),
         {}},
        {QStringLiteral("pending"),
         CommandKind::pending,
         QStringLiteral("pending DEVICE"),
         QStringLiteral("Show the settings the pad holds unsaved"),
         QString(),
         {}},
        {QStringLiteral("save"),
         CommandKind::save,
         QStringLiteral("save DEVICE"),
         QStringLiteral("Save every pending change on the pad"),
         QString(),
         {}},
        {QStringLiteral("discard"),
         CommandKind::discard,
         QStringLiteral("discard DEVICE"),
         QStringLiteral("Discard every pending change on the pad"),
         QString(),
         {}},
        {QStringLiteral("bootloader"),
         CommandKind::bootloader,
         QStringLiteral("bootloader DEVICE"),
         QStringLiteral("Send the pad into its bootloader (it then shows up in 'dfu list')"),
         QString(),
         {}},
        {QStringLiteral("state"),
         CommandKind::state,
         QStringLiteral("state DEVICE ARROW [--watch [--interval MS]]"),
         QStringLiteral("Read an arrow's live state once, or one line per reading"),
         QStringLiteral("ARROW is left, down, up or right.\n"
                        "  --watch        read until interrupted (Ctrl-C, SIGTERM)\n"
                        "  --interval MS  pause between readings (default 100, 0: none)"),
         {{QStringLiteral("--watch"), false}, {QStringLiteral("--interval"), true}}},
        {QStringLiteral("curve"),
         CommandKind::curve,
         QStringLiteral("curve DEVICE ARROW [add POS FORCE | move INDEX POS FORCE | remove INDEX]"),
         QStringLiteral("Show or edit an arrow's threshold curve"),
         QStringLiteral("Without an edit, prints the hysteresis values and the points.\n"
                        "  add POS FORCE         insert a point where its position belongs "
                        "(after points at the same position)\n"
                        "  move INDEX POS FORCE  give point INDEX a new place, between its "
                        "neighbours\n"
                        "  remove INDEX          remove point INDEX\n"
                        "POS is -1.0 to 1.0, FORCE 0.0 to 1.0. Edits are pending changes until "
                        "saved; the curve is read back from the pad after an edit."),
         {}},
        {QStringLiteral("backup"),
         CommandKind::backup,
         QStringLiteral("backup DEVICE [FILE]"),
         QStringLiteral("Write the pad's identity, alias and curves to a settings file"),
         QStringLiteral("Without FILE the settings go to standard output. The file is JSON; "
                        "'restore' reads it back."),
         {}},
        {QStringLiteral("restore"),
         CommandKind::restore,
         QStringLiteral("restore DEVICE FILE [--alias] [--save]"),
         QStringLiteral("Make the pad's curves those of a settings file"),
         QStringLiteral(
             "Sends the fewest point commands, then reads each changed curve back to check it.\n"
             "A file for another device type, of a newer format, or with points out of range or\n"
             "out of order is refused before anything is sent. The hysteresis values cannot be\n"
             "changed on the pad; where they differ from the file, that is reported.\n"
             "  --alias  also restore the alias\n"
             "  --save   save the restored settings on the pad (otherwise they stay pending)"),
         {{QStringLiteral("--alias"), false}, {QStringLiteral("--save"), false}}},
        {QStringLiteral("preset list"),
         CommandKind::presetList,
         QStringLiteral("preset list [--names]"),
         QStringLiteral("List the saved presets and the backups made before updates"),
         QStringLiteral("Columns: name, kind (preset or backup), serial number, firmware "
                        "versions, date, alias.\n"
                        "Presets are kept in the console's data folder, shared with the "
                        "console.\n"
                        "  --names  only the names, one per line (the shell completions use it)"),
         {{QStringLiteral("--names"), false}}},
        {QStringLiteral("preset save"),
         CommandKind::presetSave,
         QStringLiteral("preset save DEVICE NAME [--replace]"),
         QStringLiteral("Save the pad's alias and curves as a named preset"),
         QStringLiteral("NAME becomes a file name: at most 64 characters, none of / \\ : * ? "
                        "\" < > |.\n"
                        "  --replace  overwrite a preset of that name"),
         {{QStringLiteral("--replace"), false}}},
        {QStringLiteral("preset apply"),
         CommandKind::presetApply,
         QStringLiteral("preset apply DEVICE NAME [--alias] [--save]"),
         QStringLiteral("Make the pad's curves those of a preset or a backup"),
         QStringLiteral("As 'restore' with the preset's file; the changes stay pending unless "
                        "--save.\n"
                        "  --alias  also set the preset's alias\n"
                        "  --save   save the applied settings on the pad"),
         {{QStringLiteral("--alias"), false}, {QStringLiteral("--save"), false}}},
        {QStringLiteral("preset delete"),
         CommandKind::presetDelete,
         QStringLiteral("preset delete NAME"),
         QStringLiteral("Delete a preset or a backup from the library"),
         QString(),
         {}},
        {QStringLiteral("dfu list"),
         CommandKind::dfuList,
         QStringLiteral("dfu list"),
         QStringLiteral("List the devices in DFU mode, as the DFU utility reports them"),
         QStringLiteral("Runs dfu-util-static (or dfu-util) from the program search path."),
         {}},
        {QStringLiteral("flash"),
         CommandKind::flash,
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
          {QStringLiteral("--no-backup"), false}}},
        {QStringLiteral("overlay"),
         CommandKind::overlay,
         QStringLiteral("overlay DEVICE [--listen ADDR:PORT]"),
         QStringLiteral("Serve the pad's arrows live to a stream overlay page until interrupted"),
         QStringLiteral(
             "Serves a page at http://127.0.0.1:7347/overlay for a browser source of streaming\n"
             "software, and the four arrows as JSON over a WebSocket at /ws. The pad is read only\n"
             "while a page is connected. Options of the page's address: layout=cross|row,\n"
             "size=PIXELS, and the colours on, off, edge, bar and text as RRGGBB.\n"
             "  --listen ADDR:PORT  listen there instead (an address other machines can reach\n"
             "                      lets them see the pad's arrows; a warning says so)"),
         {{QStringLiteral("--listen"), true}}},
        {QStringLiteral("firmware list"),
         CommandKind::firmwareList,
         QStringLiteral("firmware list [--host HOST]"),
         QStringLiteral("List the firmware releases of the online catalogue, latest marked"),
         QStringLiteral("  --host HOST  fetch the manifest from HOST (may carry a :PORT) instead "
                        "of the built-in host"),
         {{QStringLiteral("--host"), true}}},
    };
    return specs;
}

QString globalHelp() {
    QString text = QStringLiteral(
        "Usage: vantrelle-cli [--connect HOST:PORT]... [--no-serial | --all-ports] [--json] "
        "COMMAND "
        "[ARGS]\n"
        "\n"
        "Talks to Stepbox pads from the terminal, through the same device stack as the "
        "console.\n"
        "\n"
        "Global options (before the command):\n"
        "  --connect HOST:PORT  also look for a pad over TCP (repeatable); its DEVICE is "
        "tcp:HOST:PORT\n"
        "  --no-serial          leave the machine's serial ports out of discovery\n"
        "  --all-ports          look for pads on every serial port; without it only USB serial "
        "ports\n"
        "                       with a pad's identifiers are opened (others may restart when "
        "opened)\n"
        "  --json               machine-readable output: one JSON document per command, one "
        "object per line with --watch\n"
        "  --demo               serve a virtual pad (DEVICE 'demo'), its simulated bootloader "
        "and a local\n"
        "                       firmware catalogue in-process; no serial ports, no network\n"
        "  -h, --help           show this help; COMMAND --help shows a command's help\n"
        "  --version            show the program's version\n"
        "\n"
        "Commands:\n");
    for (const CommandSpec& spec : commandSpecs())
        text += QStringLiteral("  %1%2\n").arg(spec.name.leftJustified(15), spec.summary);
    text += QStringLiteral(
        "\n"
        "DEVICE is an identifier as 'list' shows it: a serial port name, or tcp:HOST:PORT;\n"
        "'flash' also takes dfu:VVVV:PPPP, a device in DFU mode as 'dfu list' shows it.\n"
        "A command that names DEVICE opens that port alone; a serial port without a pad's USB\n"
        "identifiers only with --all-ports.\n"
        "Exit codes: 0 success, 1 the device, network or DFU utility failed (the error on "
        "standard error), 2 usage error.\n");
    return text;
}

QString commandHelp(const CommandSpec& spec) {
    QString text = QStringLiteral("Usage: vantrelle-cli [GLOBAL OPTIONS] %1\n\n%2.\n")
                       .arg(spec.usage, spec.summary);
    if (!spec.details.isEmpty())
        text += QStringLiteral("\n") + spec.details + QStringLiteral("\n");
    return text;
}

// The second words of a command group ("dfu list"), in the order of the help.
QStringList subcommandsOf(const QString& group) {
    QStringList words;
    for (const CommandSpec& spec : commandSpecs())
        if (spec.name.startsWith(group + QLatin1Char(' ')))
            words << spec.name.section(QLatin1Char(' '), 1);
    return words;
}

QString groupHelp(const QString& group) {
    QString text =
        QStringLiteral("Usage: vantrelle-cli [GLOBAL OPTIONS] %1 SUBCOMMAND\n\n").arg(group);
    for (const CommandSpec& spec : commandSpecs())
        if (spec.name.startsWith(group + QLatin1Char(' ')))
            text += QStringLiteral("  %1%2\n").arg(spec.usage.leftJustified(44), spec.summary);
    return text;
}

ImmediateExit usageError(const QString& message, const QString& command = {}) {
    const QString hint = command.isEmpty()
                             ? kProgram + QStringLiteral(" --help")
                             : kProgram + QStringLiteral(" ") + command + QStringLiteral(" --help");
    return {kProgram + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + hint +
                QStringLiteral("'.\n"),
            kExitUsage};
}

// Negative numbers are values, not options: "curve DEV left add -0.5 0.3".
bool isNumber(const QString& text) {
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

bool isOptionLike(const QString& text) {
    return text.size() > 1 && text.startsWith(QLatin1Char('-')) && !isNumber(text);
}

struct CommandArguments {
    QStringList positional;
    QMap<QString, QString> options; // name -> value ("" for flags)
    bool help = false;
};

std::variant<CommandArguments, ImmediateExit> splitCommandArguments(const CommandSpec& spec,
                                                                    const QStringList& args) {
    CommandArguments result;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || !isOptionLike(arg)) {
            result.positional << arg;
            continue;
        }
        if (arg == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            result.help = true;
            continue;
        }
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        const auto option = std::find_if(spec.options.begin(), spec.options.end(),
                                         [&](const OptionSpec& o) { return o.name == name; });
        if (option == spec.options.end()) {
            if (name == QStringLiteral("--json") || name == QStringLiteral("--no-serial") ||
                name == QStringLiteral("--all-ports") || name == QStringLiteral("--connect") ||
                name == QStringLiteral("--demo"))
                return usageError(QStringLiteral("%1 is a global option; write it before the "
                                                 "command (vantrelle-cli %1 ... %2)")
                                      .arg(name, spec.name),
                                  spec.name);
            return usageError(QStringLiteral("unknown option %1 for '%2'").arg(name, spec.name),
                              spec.name);
        }
        if (!option->takesValue) {
            if (equals >= 0)
                return usageError(QStringLiteral("%1 takes no value").arg(name), spec.name);
            result.options.insert(name, QString());
        } else if (equals >= 0) {
            result.options.insert(name, arg.mid(equals + 1));
        } else if (i + 1 < args.size()) {
            result.options.insert(name, args[++i]);
        } else {
            return usageError(QStringLiteral("%1 needs a value").arg(name), spec.name);
        }
    }
    return result;
}

std::optional<ArrowDirection> parseArrow(const QString& text) {
    for (ArrowDirection direction : devices::kArrowDirections)
        if (devices::directionName(direction) == text)
            return direction;
    return std::nullopt;
}

// A finite real within [min, max]; NaN and infinities are never a place on the panel.
std::optional<double> parseReal(const QString& text, double min, double max) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<int> parseCount(const QString& text, int max) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 0 || value > max)
        return std::nullopt;
    return value;
}

std::optional<ImmediateExit> parseHost(const CommandSpec& spec, const CommandArguments& args,
                                       Invocation& invocation) {
    if (!args.options.contains(QStringLiteral("--host")))
        return std::nullopt;
    const QString host = args.options.value(QStringLiteral("--host")).trimmed();
    if (host.isEmpty() || host.contains(QLatin1Char('/')))
        return usageError(
            QStringLiteral("--host wants a host name, optionally with :PORT, got \"%1\"")
                .arg(args.options.value(QStringLiteral("--host"))),
            spec.name);
    invocation.firmwareHost = host;
    return std::nullopt;
}

std::optional<ImmediateExit> parseFlash(const CommandSpec& spec, const CommandArguments& args,
                                        Invocation& invocation) {
    if (invocation.device.startsWith(QStringLiteral("dfu:")) &&
        !parseDfuDeviceId(invocation.device))
        return usageError(QStringLiteral("a device in DFU mode is dfu:VVVV:PPPP with 4 lowercase "
                                         "hexadecimal digits each, as 'dfu list' shows it; got "
                                         "\"%1\"")
                              .arg(invocation.device),
                          spec.name);
    const bool file = args.options.contains(QStringLiteral("--file"));
    const bool version = args.options.contains(QStringLiteral("--version"));
    const bool latest = args.options.contains(QStringLiteral("--latest"));
    if (int(file) + int(version) + int(latest) != 1)
        return usageError(QStringLiteral("'flash' takes one image: --file PATH, --version X.Y.Z "
                                         "or --latest"),
                          spec.name);
    invocation.skipBackup = args.options.contains(QStringLiteral("--no-backup"));
    FlashSource& source = invocation.flashSource;
    if (file) {
        if (args.options.contains(QStringLiteral("--host")))
            return usageError(QStringLiteral("--host only goes with --version or --latest"),
                              spec.name);
        source.kind = FlashSource::Kind::file;
        source.file = args.options.value(QStringLiteral("--file"));
        if (source.file.isEmpty())
            return usageError(QStringLiteral("--file needs a path"), spec.name);
        return std::nullopt;
    }
    if (version) {
        const QString text = args.options.value(QStringLiteral("--version"));
        const QStringList pieces = text.split(QLatin1Char('.'));
        std::optional<int> numbers[3];
        for (qsizetype i = 0; i < 3 && pieces.size() == 3; ++i)
            numbers[i] = parseCount(pieces[i], 65535);
        if (!numbers[0] || !numbers[1] || !numbers[2])
            return usageError(QStringLiteral("--version wants X.Y.Z, got \"%1\"").arg(text),
                              spec.name);
        source.kind = FlashSource::Kind::version;
        source.major = *numbers[0];
        source.minor = *numbers[1];
        source.patch = *numbers[2];
    } else {
        source.kind = FlashSource::Kind::latest;
    }
    return parseHost(spec, args, invocation);
}

// Fills the command's own arguments into `invocation`; a usage error when they do not fit.
std::optional<ImmediateExit> parseCommand(const CommandSpec& spec, const CommandArguments& args,
                                          Invocation& invocation) {
    const QStringList& p = args.positional;
    const auto wrongCount = [&] {
        return usageError(QStringLiteral("'%1' takes: %2").arg(spec.name, spec.usage), spec.name);
    };
    invocation.command = spec.kind;

    switch (spec.kind) {
    case CommandKind::list:
        if (!p.isEmpty())
            return wrongCount();
        invocation.idsOnly = args.options.contains(QStringLiteral("--ids"));
        return std::nullopt;
    case CommandKind::dfuList:
    case CommandKind::presetList:
        if (!p.isEmpty())
            return wrongCount();
        invocation.idsOnly = args.options.contains(QStringLiteral("--names"));
        return std::nullopt;
    case CommandKind::presetSave:
    case CommandKind::presetApply:
        if (p.size() != 2)
            return wrongCount();
        invocation.device = p[0];
        invocation.presetName = p[1];
        invocation.replacePreset = args.options.contains(QStringLiteral("--replace"));
        invocation.restoreAlias = args.options.contains(QStringLiteral("--alias"));
        invocation.saveAfterRestore = args.options.contains(QStringLiteral("--save"));
        return std::nullopt;
    case CommandKind::presetDelete:
        if (p.size() != 1)
            return wrongCount();
        invocation.presetName = p[0];
        return std::nullopt;
    case CommandKind::firmwareList:
        if (!p.isEmpty())
            return wrongCount();
        return parseHost(spec, args, invocation);
    case CommandKind::flash:
        if (p.size() != 1)
            return wrongCount();
        invocation.device = p[0];
        return parseFlash(spec, args, invocation);
    case CommandKind::info:
    case CommandKind::power:
    case CommandKind::pending:
    case CommandKind::save:
    case CommandKind::discard:
    case CommandKind::bootloader:
        if (p.size() != 1)
            return wrongCount();
        invocation.device = p[0];
        return std::nullopt;
    case CommandKind::alias:
        if (p.size() != 1 && p.size() != 2)
            return wrongCount();
        invocation.device = p[0];
        if (p.size() == 2) {
            // A longer alias would be cut on the wire, possibly inside a character, and
            // the pad would then hand back text that no longer decodes.
            const qsizetype bytes = p[1].toUtf8().size();
            if (bytes > kMaxAliasBytes)
                return usageError(QStringLiteral("the alias is %1 bytes in UTF-8; the pad keeps "
                                                 "at most %2")
                                      .arg(bytes)
                                      .arg(kMaxAliasBytes),
                                  spec.name);
            if (p[1].contains(QChar(0)))
                return usageError(QStringLiteral("the alias must not contain a NUL character"),
                                  spec.name);
            invocation.newAlias = p[1];
        }
        return std::nullopt;
    case CommandKind::overlay:
        if (p.size() != 1)
            return wrongCount();
        invocation.device = p[0];
        if (args.options.contains(QStringLiteral("--listen"))) {
            const QString text = args.options.value(QStringLiteral("--listen"));
#ifdef VANTRELLE_WITH_OVERLAY
            if (!overlay::ListenAddress::parse(text))
                return usageError(QStringLiteral("--listen wants ADDR:PORT with an IP address or "
                                                 "localhost, got \"%1\"")
                                      .arg(text),
                                  spec.name);
#endif
            invocation.listen = text;
        }
        return std::nullopt;
    case CommandKind::backup:
        if (p.size() != 1 && p.size() != 2)
            return wrongCount();
        invocation.device = p[0];
        invocation.settingsFile = p.value(1);
        return std::nullopt;
    case CommandKind::restore:
        if (p.size() != 2)
            return wrongCount();
        invocation.device = p[0];
        invocation.settingsFile = p[1];
        invocation.restoreAlias = args.options.contains(QStringLiteral("--alias"));
        invocation.saveAfterRestore = args.options.contains(QStringLiteral("--save"));
        return std::nullopt;
    case CommandKind::state:
    case CommandKind::curve:
        break;
    }

    if (p.size() < 2)
        return wrongCount();
    invocation.device = p[0];
    const auto arrow = parseArrow(p[1]);
    if (!arrow)
        return usageError(
            QStringLiteral("ARROW must be left, down, up or right, got \"%1\"").arg(p[1]),
            spec.name);
    invocation.arrow = *arrow;

    if (spec.kind == CommandKind::state) {
        if (p.size() != 2)
            return wrongCount();
        invocation.watch = args.options.contains(QStringLiteral("--watch"));
        if (args.options.contains(QStringLiteral("--interval"))) {
            if (!invocation.watch)
                return usageError(QStringLiteral("--interval only goes with --watch"), spec.name);
            const QString text = args.options.value(QStringLiteral("--interval"));
            const auto interval = parseCount(text, 3600 * 1000);
            if (!interval)
                return usageError(QStringLiteral("--interval wants milliseconds from 0 to "
                                                 "3600000, got \"%1\"")
                                      .arg(text),
                                  spec.name);
            invocation.intervalMs = *interval;
        }
        return std::nullopt;
    }

    if (p.size() == 2)
        return std::nullopt;
    const QString& verb = p[2];
    const auto needs = [&](qsizetype count) { return p.size() == 3 + count; };
    std::optional<ImmediateExit> failure;
    const auto readIndex = [&](const QString& text) {
        // The pad holds a handful of points; the curve read before the edit bounds it.
        const auto index = parseCount(text, 255);
        if (!index)
            failure = usageError(
                QStringLiteral("INDEX must be a point index from 0, got \"%1\"").arg(text),
                spec.name);
        return index.value_or(0);
    };
    const auto readPoint = [&](const QString& position, const QString& force) {
        const auto pos = parseReal(position, -1.0, 1.0);
        const auto f = parseReal(force, 0.0, 1.0);
        if (!pos)
            failure = usageError(
                QStringLiteral("POS must be between -1.0 and 1.0, got \"%1\"").arg(position),
                spec.name);
        else if (!f)
            failure = usageError(
                QStringLiteral("FORCE must be between 0.0 and 1.0, got \"%1\"").arg(force),
                spec.name);
        invocation.edit.position = pos.value_or(0);
        invocation.edit.force = f.value_or(0);
    };

    if (verb == QStringLiteral("add") && needs(2)) {
        invocation.edit.kind = CurveEdit::Kind::add;
        readPoint(p[3], p[4]);
    } else if (verb == QStringLiteral("move") && needs(3)) {
        invocation.edit.kind = CurveEdit::Kind::move;
        invocation.edit.index = readIndex(p[3]);
        if (!failure)
            readPoint(p[4], p[5]);
    } else if (verb == QStringLiteral("remove") && needs(1)) {
        invocation.edit.kind = CurveEdit::Kind::remove;
        invocation.edit.index = readIndex(p[3]);
    } else {
        return wrongCount();
    }
    return failure;
}

} // namespace

std::optional<DfuDeviceId> parseDfuDeviceId(const QString& device) {
    const QStringList parts = device.split(QLatin1Char(':'));
    if (parts.size() != 3 || parts[0] != QStringLiteral("dfu"))
        return std::nullopt;
    quint16 numbers[2] = {};
    for (int i = 0; i < 2; ++i) {
        const QString& hex = parts[i + 1];
        const bool lowerHex = std::all_of(hex.begin(), hex.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        });
        if (hex.size() != 4 || !lowerHex)
            return std::nullopt;
        numbers[i] = hex.toUShort(nullptr, 16);
    }
    return DfuDeviceId{numbers[0], numbers[1]};
}

ParsedArguments parseArguments(const QStringList& arguments) {
    Invocation invocation;
    qsizetype i = 1;
    for (; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!arg.startsWith(QLatin1Char('-')))
            break;
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))
            return ImmediateExit{globalHelp(), kExitSuccess};
        if (arg == QStringLiteral("--version"))
            return ImmediateExit{kProgram + QStringLiteral(" ") +
                                     QStringLiteral(VANTRELLE_VERSION "\n"),
                                 kExitSuccess};
        if (arg == QStringLiteral("--no-serial")) {
            invocation.global.noSerial = true;
        } else if (arg == QStringLiteral("--all-ports")) {
            invocation.global.allPorts = true;
        } else if (arg == QStringLiteral("--demo")) {
            invocation.global.demo = true;
            invocation.global.noSerial = true;
        } else if (arg == QStringLiteral("--json")) {
            invocation.global.json = true;
        } else if (arg == QStringLiteral("--connect") ||
                   arg.startsWith(QStringLiteral("--connect="))) {
            QString value;
            if (arg == QStringLiteral("--connect")) {
                if (i + 1 >= arguments.size())
                    return usageError(QStringLiteral("--connect needs HOST:PORT"));
                value = arguments[++i];
            } else {
                value = arg.mid(QStringLiteral("--connect=").size());
            }
            const auto endpoint = TcpCommPortFinder::parseEndpoint(value);
            if (!endpoint || endpoint->port == 0)
                return usageError(
                    QStringLiteral("--connect wants HOST:PORT, got \"%1\"").arg(value));
            invocation.global.endpoints.push_back(*endpoint);
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    if (invocation.global.allPorts && invocation.global.noSerial)
        return usageError(QStringLiteral("--all-ports looks at the serial ports, which %1 leaves "
                                         "out")
                              .arg(invocation.global.demo ? QStringLiteral("--demo")
                                                          : QStringLiteral("--no-serial")));
    if (i >= arguments.size())
        return usageError(QStringLiteral("no command given"));

    QString name = arguments[i++];
    // "dfu", "firmware" and "preset" group their commands under a second word.
    if (const QStringList subcommands = subcommandsOf(name); !subcommands.isEmpty()) {
        const bool wantsHelp = i < arguments.size() && (arguments[i] == QStringLiteral("--help") ||
                                                        arguments[i] == QStringLiteral("-h"));
        if (i >= arguments.size() || wantsHelp || !subcommands.contains(arguments[i])) {
            if (subcommands.size() > 1) {
                if (wantsHelp)
                    return ImmediateExit{groupHelp(name), kExitSuccess};
                return usageError(QStringLiteral("'%1' takes a subcommand: %2")
                                      .arg(name, subcommands.join(QStringLiteral(", "))),
                                  name);
            }
            const QString group = name + QStringLiteral(" list");
            const auto& specs = commandSpecs();
            const auto spec = std::find_if(specs.begin(), specs.end(),
                                           [&](const CommandSpec& s) { return s.name == group; });
            if (wantsHelp)
                return ImmediateExit{commandHelp(*spec), kExitSuccess};
            return usageError(QStringLiteral("'%1' has one subcommand: list").arg(name), group);
        }
        name += QStringLiteral(" ") + arguments[i++];
    }

    const auto& specs = commandSpecs();
    const auto spec = std::find_if(specs.begin(), specs.end(),
                                   [&](const CommandSpec& s) { return s.name == name; });
    if (spec == specs.end())
        return usageError(QStringLiteral("'%1' is not a command").arg(name));

    auto split = splitCommandArguments(*spec, arguments.mid(i));
    if (auto* failure = std::get_if<ImmediateExit>(&split))
        return *failure;
    const auto& args = std::get<CommandArguments>(split);
    if (args.help)
        return ImmediateExit{commandHelp(*spec), kExitSuccess};
    if (auto failure = parseCommand(*spec, args, invocation))
        return *failure;
    return invocation;
}

} // namespace vantrelle::cli
