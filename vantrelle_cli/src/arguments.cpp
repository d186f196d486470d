/*
 * Turns the program's argument list either into an Invocation or into an ImmediateExit carrying
 * help, the version or a usage error. parseArguments reads global options up to the first word
 * without a leading dash. It then checks their conflicts and takes the command name, joining a
 * group word and its subcommand into one name. It looks that name up in CommandTable.
 * splitCommandArguments sorts the remaining words into positionals and options by the command's
 * option list, and the entry's own parse builds its CommandOptions. All help text is built from
 * the CommandTable entries, so it follows their order and wording.
 */
#include "arguments.h"

#include <QMap>

namespace vantrelle::cli {
namespace {

using devices::TcpCommPortFinder;

const QString kProgram = QStringLiteral("vantrelle-cli");

using Entry = CommandTable::Entry;

// The command list follows CommandTable::entries() order. Names are padded to 15 columns, and
// longer ones are not cut.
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
    for (const Entry& entry : CommandTable::entries())
        text +=
            QStringLiteral("  %1%2\n").arg(entry.help->name.leftJustified(15), entry.help->summary);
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

QString commandHelp(const CommandHelp& help) {
    // The summary gets a closing period. Details follow only when there are some.
    QString text = QStringLiteral("Usage: vantrelle-cli [GLOBAL OPTIONS] %1\n\n%2.\n")
                       .arg(help.usage, help.summary);
    if (!help.details.isEmpty())
        text += QStringLiteral("\n") + help.details + QStringLiteral("\n");
    return text;
}

// The commands of a group ("dfu list" of "dfu"), in the order of the help.
std::vector<const CommandHelp*> groupCommands(const QString& group) {
    // Only names with the group followed by a space match, so "dfu" picks "dfu list" but neither
    // "dfu" itself nor "dfux".
    std::vector<const CommandHelp*> helps;
    for (const Entry& entry : CommandTable::entries())
        if (entry.help->name.startsWith(group + QLatin1Char(' ')))
            helps.push_back(entry.help);
    return helps;
}

// The second words of a group's commands.
QStringList subcommandsOf(const QString& group) {
    QStringList words;
    for (const CommandHelp* help : groupCommands(group))
        words << help->name.section(QLatin1Char(' '), 1);
    return words;
}

QString groupHelp(const QString& group) {
    QString text =
        QStringLiteral("Usage: vantrelle-cli [GLOBAL OPTIONS] %1 SUBCOMMAND\n\n").arg(group);
    for (const CommandHelp* help : groupCommands(group))
        text += QStringLiteral("  %1%2\n").arg(help->usage.leftJustified(44), help->summary);
    return text;
}

// Negative numbers are values, not options: "curve DEV left add -0.5 0.3".
bool isNumber(const QString& text) {
    bool ok = false;
    // Accepts forms such as "-0.5" and "-1e3", so these are kept as positionals.
    text.toDouble(&ok);
    return ok;
}

bool isOptionLike(const QString& text) {
    // A lone "-" has size 1 and stays positional.
    return text.size() > 1 && text.startsWith(QLatin1Char('-')) && !isNumber(text);
}

// One that belongs before the command; --version is no such mistake after it, only unknown.
bool isMisplacedGlobalOption(const QString& name) {
    const auto& globals = globalOptions();
    // The name is checked against the global list only once the command's own options have failed
    // to match.
    return name != QStringLiteral("--version") &&
           std::any_of(globals.begin(), globals.end(),
                       [&](const OptionSpec& option) { return option.name == name; });
}

struct SplitArguments {
    QStringList positional;
    QMap<QString, QString> options; // name -> value ("" for flags)
    bool help = false;
};

std::variant<SplitArguments, ImmediateExit> splitCommandArguments(const CommandHelp& command,
                                                                  const QStringList& args) {
    SplitArguments result;
    bool optionsEnded = false;
    // Positionals keep their order. An option's value is stored under its name, and a repeated
    // option keeps its last value because QMap::insert replaces.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || !isOptionLike(arg)) {
            result.positional << arg;
            continue;
        }
        // After "--" every word is positional, even "-x" or "--help".
        if (arg == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        // Help is noted and parsing goes on, so a bad option later in the words is still a usage
        // error.
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            result.help = true;
            continue;
        }
        // "--count=5" gives the name "--count" and the value "5". The name is matched exactly
        // against the command's options.
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        const auto option = std::find_if(command.options.begin(), command.options.end(),
                                         [&](const OptionSpec& o) { return o.name == name; });
        if (option == command.options.end()) {
            if (isMisplacedGlobalOption(name))
                return usageError(QStringLiteral("%1 is a global option; write it before the "
                                                 "command (vantrelle-cli %1 ... %2)")
                                      .arg(name, command.name),
                                  command.name);
            return usageError(QStringLiteral("unknown option %1 for '%2'").arg(name, command.name),
                              command.name);
        }
        // A flag written with "=" is rejected. It is stored with an empty value otherwise.
        if (!option->takesValue) {
            if (equals >= 0)
                return usageError(QStringLiteral("%1 takes no value").arg(name), command.name);
            result.options.insert(name, QString());
        } else if (equals >= 0) {
            result.options.insert(name, arg.mid(equals + 1));
        } else if (i + 1 < args.size()) {
            // Without "=", the next word is taken as the value, even if it starts with a dash.
            result.options.insert(name, args[++i]);
        } else {
            return usageError(QStringLiteral("%1 needs a value").arg(name), command.name);
        }
    }
    return result;
}

} // namespace

const std::vector<OptionSpec>& globalOptions() {
    // Only used to recognise a global option placed after the command. parseArguments matches
    // these names itself.
    static const std::vector<OptionSpec> options = {
        {QStringLiteral("--connect"), true},    {QStringLiteral("--no-serial"), false},
        {QStringLiteral("--all-ports"), false}, {QStringLiteral("--json"), false},
        {QStringLiteral("--demo"), false},      {QStringLiteral("--help"), false},
        {QStringLiteral("--version"), false},
    };
    return options;
}

QString programVersion() {
    // VANTRELLE_VERSION must be defined as a string literal when this is compiled.
    return QStringLiteral(VANTRELLE_VERSION);
}

ParsedArguments parseArguments(const QStringList& arguments) {
    Invocation invocation;
    // Starts at 1, skipping the program name. Any word starting with '-' here is treated as a
    // global option, so a negative number before the command is an unknown option.
    qsizetype i = 1;
    for (; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!arg.startsWith(QLatin1Char('-')))
            break;
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))
            return ImmediateExit{globalHelp(), kExitSuccess};
        if (arg == QStringLiteral("--version"))
            return ImmediateExit{kProgram + QStringLiteral(" ") + programVersion() +
                                     QLatin1Char('\n'),
                                 kExitSuccess};
        if (arg == QStringLiteral("--no-serial")) {
            invocation.global.noSerial = true;
        } else if (arg == QStringLiteral("--all-ports")) {
            invocation.global.allPorts = true;
        } else if (arg == QStringLiteral("--demo")) {
            // Demo mode also leaves out serial ports, which is why the conflict message below
            // names --demo when it is set.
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
                // "--connect=host:9000" keeps "host:9000".
                value = arg.mid(QStringLiteral("--connect=").size());
            }
            const auto endpoint = TcpCommPortFinder::parseEndpoint(value);
            // Port 0 counts as a malformed endpoint.
            if (!endpoint || endpoint->port == 0)
                return usageError(
                    QStringLiteral("--connect wants HOST:PORT, got \"%1\"").arg(value));
            invocation.global.endpoints.push_back(*endpoint);
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    // Checked once all global options are read, so their order does not matter.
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
        // The second word must be one of the group's subcommands. With several, --help prints the
        // group help and anything else lists them in an error. With one, --help shows that
        // command's help and anything else names it.
        if (i >= arguments.size() || wantsHelp || !subcommands.contains(arguments[i])) {
            if (subcommands.size() > 1) {
                if (wantsHelp)
                    return ImmediateExit{groupHelp(name), kExitSuccess};
                return usageError(QStringLiteral("'%1' takes a subcommand: %2")
                                      .arg(name, subcommands.join(QStringLiteral(", "))),
                                  name);
            }
            const QString only = name + QStringLiteral(" ") + subcommands.first();
            if (wantsHelp)
                return ImmediateExit{commandHelp(*CommandTable::find(only)->help), kExitSuccess};
            return usageError(
                QStringLiteral("'%1' has one subcommand: %2").arg(name, subcommands.first()), only);
        }
        // "dfu" followed by "list" becomes the name "dfu list".
        name += QStringLiteral(" ") + arguments[i++];
    }

    const Entry* entry = CommandTable::find(name);
    if (!entry)
        return usageError(QStringLiteral("'%1' is not a command").arg(name));

    // Every word after the command name goes to the split. A usage error found there wins over
    // --help.
    auto split = splitCommandArguments(*entry->help, arguments.mid(i));
    if (auto* failure = std::get_if<ImmediateExit>(&split))
        return *failure;
    auto& words = std::get<SplitArguments>(split);
    if (words.help)
        return ImmediateExit{commandHelp(*entry->help), kExitSuccess};
    // The command's own parse may still end in an ImmediateExit, for example a usage error about
    // its positionals, and that is returned as it is.
    auto parsed =
        entry->parse(CommandArguments(*entry->help, std::move(words.positional), words.options));
    if (auto* failure = std::get_if<ImmediateExit>(&parsed))
        return *failure;
    invocation.command = std::get<CommandOptions>(std::move(parsed));
    return invocation;
}

} // namespace vantrelle::cli
