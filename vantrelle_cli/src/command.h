#pragma once

// What a command of vantrelle-cli is made of. A command is a struct of its own options
// (commands/NAME.h) with three static members, defined in commands/NAME.cpp:
//
//   static const CommandHelp& help();                          // its help entry
//   static Parsed<NAME> parse(const CommandArguments& words);  // its words, checked
//   static QCoro::Task<int> run(NAME options, CommandContext context);
//
// and it is listed once in command_table.h, which drives the help, the parse and the
// dispatch. Two member names mean something to the program around a command: `device`
// (the DEVICE it names) and `firmwareHost` (the catalogue host); --demo points both at its
// own pad and catalogue. A command that needs more than a plain run says so with
// `RunNeeds needs() const`.

#include "devices/comms/tcp/tcp_comm_port_finder.h"
#include "devices/stepbox/models/arrow_direction.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

namespace vantrelle {
class StopSignal;
}

namespace vantrelle::cli {

// Exit codes, as scripts expect them from git and friends.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1; // the device, the network or the DFU utility failed
inline constexpr int kExitUsage = 2;   // the command line is wrong; nothing was sent
inline constexpr int kExitFindings = 3; // a check ran and found something wrong

struct GlobalOptions {
    std::vector<devices::TcpCommPortFinder::Endpoint> endpoints;
    bool noSerial = false;
    // Look for pads on every serial port, not only on a pad's USB serial ports.
    bool allPorts = false;
    bool json = false;
    // A virtual pad, its simulated bootloader and a local catalogue, served in-process.
    bool demo = false;
};

// Text to print instead of running anything: help and version on standard output with
// exit code 0, usage errors on standard error with exit code 2.
struct ImmediateExit {
    QString text;
    int exitCode = kExitSuccess;
};

struct OptionSpec {
    QString name; // with the dashes
    bool takesValue = false;
};

// A command's entry in the help, and the options its words may hold.
struct CommandHelp {
    QString name; // "state", "dfu list"
    QString usage;
    QString summary;
    QString details;
    std::vector<OptionSpec> options;
};

// "vantrelle-cli: MESSAGE", and where the help is: the command's own when one is named.
ImmediateExit usageError(const QString& message, const QString& command = {});

// A command's words after its name, split into positional words and its options; every
// option is one of its help entry's, with a value exactly where the entry says so.
class CommandArguments {
public:
    CommandArguments(const CommandHelp& help, QStringList positional,
                     QMap<QString, QString> options)
        : m_help(&help), m_positional(std::move(positional)), m_options(std::move(options)) {}

    const QStringList& positional() const { return m_positional; }
    bool has(const QString& option) const { return m_options.contains(option); }
    // The option's value; empty for a flag or an option not given.
    QString value(const QString& option) const { return m_options.value(option); }

    ImmediateExit usageError(const QString& message) const {
        return cli::usageError(message, m_help->name);
    }
    // Positional words the usage does not allow: the usage is the answer.
    ImmediateExit wrongCount() const {
        return usageError(QStringLiteral("'%1' takes: %2").arg(m_help->name, m_help->usage));
    }

private:
    const CommandHelp* m_help;
    QStringList m_positional;
    QMap<QString, QString> m_options;
};

// A command's checked options, or why its words were refused.
template <typename Options> using Parsed = std::variant<Options, ImmediateExit>;

// What every runner gets besides its own options.
struct CommandContext {
    GlobalOptions global;
    // A stop request (SIGINT, SIGTERM) for the commands that catch one; it outlives the
    // run. Null where nobody can ask, as in a test running a command in process.
    StopSignal* stop = nullptr;
};

// What the program around a command does for it.
struct RunNeeds {
    // SIGINT and SIGTERM become a stop request the command answers (a watch closes its
    // pad, a flash lets its write end) instead of ending the process.
    bool catchStop = false;
    // The command went to the network: TLS connections get a moment to close at the end.
    bool network = false;
};

// Readers of the values in a command's words. Each gives nothing for text it refuses.
std::optional<devices::ArrowDirection> parseArrow(const QString& text);
// A finite real within [min, max].
std::optional<double> parseReal(const QString& text, double min, double max);
// A whole number from 0 to `max`.
std::optional<int> parseCount(const QString& text, int max);

// DEVICE and nothing else, the words of the commands that only name a pad.
template <typename Options> Parsed<Options> parseDeviceOnly(const CommandArguments& arguments) {
    if (arguments.positional().size() != 1)
        return arguments.wrongCount();
    Options options;
    options.device = arguments.positional()[0];
    return options;
}

// DEVICE ARROW, the words `state` and `curve` start with. The arrow is read only once
// there are two words: too few are the usage's to answer.
struct PadArrow {
    QString device;
    devices::ArrowDirection arrow = devices::ArrowDirection::left;
};
Parsed<PadArrow> parsePadArrow(const CommandArguments& arguments);

// --host HOST of the commands that read the online catalogue: nothing when not given.
Parsed<std::optional<QString>> parseHostOption(const CommandArguments& arguments);

// --seconds N of the commands that run for a while, 1 to `max`: nothing when not given.
Parsed<std::optional<int>> parseSecondsOption(const CommandArguments& arguments, int max);

} // namespace vantrelle::cli
