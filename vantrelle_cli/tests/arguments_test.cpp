/*
 * Drives parseArguments through three helpers. parse adds a program name; invocationOf fails the
 * test when parsing ends in an ImmediateExit; optionsOf picks one command's options out of the
 * invocation. The cases cover global options, each command's arguments, flash image sources, what
 * needs() reports, help and version exits, and usage errors. Each error must carry kExitUsage, a
 * given message, and a pointer to --help.
 */
#include "arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrelle::cli {
namespace {

using devices::ArrowDirection;
using ::testing::HasSubstr;

ParsedArguments parse(const QStringList& arguments) {
    // The program name comes first, as in argv, so the parser sees the same layout as a real run.
    return parseArguments(QStringList{QStringLiteral("vantrelle-cli")} + arguments);
}

Invocation invocationOf(const QStringList& arguments) {
    auto parsed = parse(arguments);
    // The failure is recorded but the test goes on: a default Invocation is returned so later
    // checks fail on values instead of a throwing std::get.
    if (const auto* exit = std::get_if<ImmediateExit>(&parsed))
        ADD_FAILURE() << "refused: " << exit->text.toStdString();
    return std::get_if<Invocation>(&parsed) ? std::get<Invocation>(parsed) : Invocation{};
}

// The options of the command `arguments` run, which must be `Command`.
template <typename Command> Command optionsOf(const QStringList& arguments) {
    const Invocation invocation = invocationOf(arguments);
    if (const auto* command = std::get_if<Command>(&invocation.command))
        return *command;
    // Again a default-built value is returned, so the caller's checks still run and report.
    ADD_FAILURE() << arguments.join(' ').toStdString() << " runs another command";
    return Command{};
}

TEST(CliArgumentsTest, GlobalOptionsComeBeforeTheCommandAndRepeat) {
    // --connect is given twice, once as a separate value and once with "=", and both are kept in
    // order; the bracketed IPv6 form comes back as the bare host "::1".
    const Invocation invocation =
        invocationOf({"--no-serial", "--connect", "127.0.0.1:5555", "--connect=[::1]:6000",
                      "--json", "info", "tcp:127.0.0.1:5555"});
    EXPECT_TRUE(invocation.global.noSerial);
    EXPECT_TRUE(invocation.global.json);
    ASSERT_EQ(invocation.global.endpoints.size(), 2u);
    EXPECT_EQ(invocation.global.endpoints[0].host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(invocation.global.endpoints[0].port, 5555);
    EXPECT_EQ(invocation.global.endpoints[1].host, QStringLiteral("::1"));
    ASSERT_TRUE(std::holds_alternative<commands::Info>(invocation.command));
    EXPECT_EQ(std::get<commands::Info>(invocation.command).device,
              QStringLiteral("tcp:127.0.0.1:5555"));
    EXPECT_FALSE(invocation.global.allPorts);
    // --all-ports defaults to false and is set only when given before the command.
    EXPECT_TRUE(invocationOf({"--all-ports", "list"}).global.allPorts);
}

TEST(CliArgumentsTest, ReadsEachCommandsOwnArguments) {
    const auto state =
        optionsOf<commands::State>({"state", "COM3", "right", "--watch", "--interval=0"});
    EXPECT_EQ(state.arrow, ArrowDirection::right);
    EXPECT_TRUE(state.watch);
    EXPECT_EQ(state.intervalMs, 0);
    EXPECT_EQ(optionsOf<commands::State>({"state", "COM3", "up"}).intervalMs, 100);

    // A negative position is a value, not an option.
    const auto add = optionsOf<commands::Curve>({"curve", "COM3", "down", "add", "-0.5", "0.25"});
    EXPECT_EQ(add.edit.kind, CurveEdit::Kind::add);
    EXPECT_EQ(add.edit.position, -0.5);
    EXPECT_EQ(add.edit.force, 0.25);

    // The values are INDEX, then POS, then FORCE: index 2 moves to position 1 (force 0).
    const auto move = optionsOf<commands::Curve>({"curve", "COM3", "left", "move", "2", "1", "0"});
    EXPECT_EQ(move.edit.kind, CurveEdit::Kind::move);
    EXPECT_EQ(move.edit.index, 2);
    EXPECT_EQ(move.edit.position, 1.0);

    EXPECT_EQ(optionsOf<commands::Curve>({"curve", "COM3", "left", "remove", "0"}).edit.kind,
              CurveEdit::Kind::remove);
    // With no edit words the command only reads the curve.
    EXPECT_EQ(optionsOf<commands::Curve>({"curve", "COM3", "left"}).edit.kind,
              CurveEdit::Kind::none);

    // After "--" an alias may start with a dash; an empty alias is a real alias too.
    EXPECT_EQ(optionsOf<commands::Alias>({"alias", "COM3", "--", "--pad--"}).newAlias,
              QStringLiteral("--pad--"));
    // An empty argument gives an engaged optional holding an empty string, while no argument
    // leaves the optional empty.
    EXPECT_EQ(optionsOf<commands::Alias>({"alias", "COM3", ""}).newAlias, QString());
    EXPECT_FALSE(optionsOf<commands::Alias>({"alias", "COM3"}).newAlias.has_value());
    // 30 bytes of UTF-8 fit: 15 two-byte letters, or 30 ASCII ones.
    EXPECT_TRUE(optionsOf<commands::Alias>({"alias", "COM3", QString(15, QChar(0xE9))}).newAlias);
    EXPECT_TRUE(optionsOf<commands::Alias>({"alias", "COM3", QString(30, 'x')}).newAlias);

    EXPECT_EQ(optionsOf<commands::FirmwareList>({"firmware", "list", "--host", "127.0.0.1:8443"})
                  .firmwareHost,
              QStringLiteral("127.0.0.1:8443"));
    EXPECT_TRUE(std::holds_alternative<commands::DfuList>(invocationOf({"dfu", "list"}).command));

    // With no FILE argument, settingsFile stays empty.
    EXPECT_EQ(optionsOf<commands::Backup>({"backup", "COM3"}).settingsFile,
              QString()); // standard output
    EXPECT_EQ(optionsOf<commands::Backup>({"backup", "COM3", "pad.json"}).settingsFile,
              QStringLiteral("pad.json"));
    const auto restore = optionsOf<commands::Restore>({"restore", "COM3", "pad.json", "--save"});
    EXPECT_EQ(restore.settingsFile, QStringLiteral("pad.json"));
    EXPECT_TRUE(restore.saveAfterRestore);
    // restoreAlias stays false unless --alias is given.
    EXPECT_FALSE(restore.restoreAlias);
    EXPECT_TRUE(
        optionsOf<commands::Restore>({"restore", "COM3", "pad.json", "--alias"}).restoreAlias);
}

TEST(CliArgumentsTest, FlashTakesADeviceAndOneImage) {
    const auto file = optionsOf<commands::Flash>({"flash", "COM3", "--file", "fw.hex"});
    EXPECT_EQ(file.device, QStringLiteral("COM3"));
    EXPECT_EQ(file.source.kind, FlashSource::Kind::file);
    EXPECT_EQ(file.source.file, QStringLiteral("fw.hex"));

    const auto version = optionsOf<commands::Flash>(
        {"flash", "dfu:0483:df11", "--version", "1.10.0", "--host", "h:1"});
    EXPECT_EQ(version.source.kind, FlashSource::Kind::version);
    EXPECT_EQ(version.source.minor, 10);
    EXPECT_EQ(version.firmwareHost, QStringLiteral("h:1"));

    // --demo comes before the command, as a global option, and also turns on noSerial.
    const Invocation latest = invocationOf({"--demo", "flash", "demo", "--latest"});
    EXPECT_EQ(std::get<commands::Flash>(latest.command).source.kind, FlashSource::Kind::latest);
    EXPECT_TRUE(latest.global.demo);
    EXPECT_TRUE(latest.global.noSerial); // a demo never scans the machine's ports

    // The DFU id parser returns an empty result for a name that is not in dfu: form, such as
    // "COM3".
    EXPECT_EQ(parseDfuDeviceId(QStringLiteral("dfu:0483:df11"))->productId, 0xdf11);
    EXPECT_FALSE(parseDfuDeviceId(QStringLiteral("COM3")));
}

// What main() sets up around a command: a stop request instead of the end of the process,
// and a moment for TLS connections to close.
TEST(CliArgumentsTest, CommandsThatCatchAStopOrUseTheNetworkSaySo) {
    struct Case {
        QStringList arguments;
        bool catchStop;
        bool network;
    };
    // Only a watching state, overlay and flash catch a stop; only flash and firmware list use the
    // network; a plain state, list and restore need neither.
    const QList<Case> cases = {
        {{"state", "COM3", "left"}, false, false},
        {{"state", "COM3", "left", "--watch"}, true, false},
        {{"overlay", "COM3"}, true, false},
        {{"flash", "COM3", "--file", "fw.bin"}, true, true},
        {{"firmware", "list"}, false, true},
        {{"list"}, false, false},
        {{"restore", "COM3", "pad.json"}, false, false},
    };
    for (const Case& c : cases) {
        const RunNeeds needs = invocationOf(c.arguments).needs();
        EXPECT_EQ(needs.catchStop, c.catchStop) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(needs.network, c.network) << c.arguments.join(' ').toStdString();
    }
}

TEST(CliArgumentsTest, HelpAndVersionPrintAndSucceed) {
    // Help is asked for at the top level, for a command, after a device argument, for a command
    // group and for a subcommand; --version also ends at once with success and some text.
    const QList<QStringList> cases = {
        {"--help"},
        {"-h"},
        {"state", "--help"},
        {"curve", "COM3", "-h"},
        {"dfu", "--help"},
        {"firmware", "list", "--help"},
        {"--version"},
        // Help wins over arguments that would otherwise be refused.
        {"curve", "COM3", "sideways", "--help"},
    };
    for (const QStringList& arguments : cases) {
        const auto parsed = parse(arguments);
        const auto* exit = std::get_if<ImmediateExit>(&parsed);
        ASSERT_NE(exit, nullptr) << arguments.join(' ').toStdString();
        EXPECT_EQ(exit->exitCode, kExitSuccess) << arguments.join(' ').toStdString();
        EXPECT_FALSE(exit->text.isEmpty());
    }
    const auto stateHelp = std::get<ImmediateExit>(parse({"state", "--help"}));
    // Command help lists its own options, with the value name "MS".
    EXPECT_THAT(stateHelp.text.toStdString(), HasSubstr("--interval MS"));
}

TEST(CliArgumentsTest, RefusesWhatCannotRunWithUsageErrors) {
    struct Case {
        QStringList arguments;
        const char* says;
    };
    // Each case must end with kExitUsage, contain the given message and point to --help. Among the
    // limits shown: port 0 is refused; global options placed after the command are refused; 31
    // bytes of alias are refused whether built from ASCII or from two-byte letters; POS must lie
    // within -1.0 to 1.0 and FORCE within 0.0 to 1.0, with nan and inf refused; index 256 is
    // refused; a DFU id needs four lowercase hexadecimal digits for each part; and --all-ports
    // cannot be combined with --no-serial or --demo.
    const QList<Case> cases = {
        {{}, "no command given"},
        {{"frobnicate"}, "'frobnicate' is not a command"},
        {{"--bogus", "list"}, "unknown option --bogus"},
        {{"--connect"}, "--connect needs HOST:PORT"},
        {{"--connect", "localhost", "list"}, "--connect wants HOST:PORT"},
        {{"--connect", "localhost:0", "list"}, "--connect wants HOST:PORT"},
        {{"list", "--json"}, "--json is a global option"},
        {{"list", "extra"}, "'list' takes: list"},
        {{"info"}, "'info' takes: info DEVICE"},
        {{"alias", "COM3", "a", "b"}, "'alias' takes"},
        {{"alias", "COM3", QString(31, 'x')}, "the alias is 31 bytes in UTF-8"},
        {{"alias", "COM3", QString(15, QChar(0xE9)) + "x"}, "the alias is 31 bytes in UTF-8"},
        {{"state", "COM3"}, "'state' takes"},
        {{"state", "COM3", "sideways"}, "ARROW must be left, down, up or right"},
        {{"state", "COM3", "left", "--interval", "10"}, "--interval only goes with --watch"},
        {{"state", "COM3", "left", "--watch", "--interval", "-1"}, "--interval wants"},
        {{"state", "COM3", "left", "--watch", "--interval", "soon"}, "--interval wants"},
        {{"state", "COM3", "left", "--watch", "--interval"}, "--interval needs a value"},
        {{"state", "COM3", "left", "--watch=yes"}, "--watch takes no value"},
        {{"state", "COM3", "left", "--host", "x"}, "unknown option --host for 'state'"},
        {{"curve", "COM3", "left", "add", "1.5", "0.5"}, "POS must be between -1.0 and 1.0"},
        {{"curve", "COM3", "left", "add", "-1.01", "0.5"}, "POS must be between -1.0 and 1.0"},
        {{"curve", "COM3", "left", "add", "nan", "0.5"}, "POS must be between"},
        {{"curve", "COM3", "left", "add", "0", "-0.1"}, "FORCE must be between 0.0 and 1.0"},
        {{"curve", "COM3", "left", "add", "0", "inf"}, "FORCE must be between"},
        {{"curve", "COM3", "left", "add", "0"}, "'curve' takes"},
        {{"curve", "COM3", "left", "move", "-1", "0", "0.5"}, "INDEX must be a point index"},
        {{"curve", "COM3", "left", "move", "1.5", "0", "0.5"}, "INDEX must be a point index"},
        {{"curve", "COM3", "left", "move", "256", "0", "0.5"}, "INDEX must be a point index"},
        {{"curve", "COM3", "left", "remove", "x"}, "INDEX must be a point index"},
        {{"curve", "COM3", "left", "insert", "0", "0.5"}, "'curve' takes"},
        {{"restore", "COM3"}, "'restore' takes: restore DEVICE FILE"},
        {{"restore", "COM3", "pad.json", "--force"}, "unknown option --force for 'restore'"},
        {{"backup", "COM3", "a.json", "b.json"}, "'backup' takes: backup DEVICE [FILE]"},
        {{"dfu"}, "'dfu' has one subcommand: list"},
        {{"firmware", "show"}, "'firmware' has one subcommand: list"},
        {{"firmware", "list", "--host", ""}, "--host wants a host name"},
        {{"firmware", "list", "--host", "https://example.com/x"}, "--host wants a host name"},
        {{"flash", "COM3"}, "'flash' takes one image"},
        {{"flash", "COM3", "--latest", "--file", "fw.bin"}, "'flash' takes one image"},
        {{"flash", "--latest"}, "'flash' takes: flash DEVICE"},
        {{"flash", "COM3", "--version", "1.2"}, "--version wants X.Y.Z, got \"1.2\""},
        {{"flash", "COM3", "--version", "1.2.x"}, "--version wants X.Y.Z"},
        {{"flash", "COM3", "--file", "fw.bin", "--host", "h"}, "--host only goes with"},
        {{"flash", "COM3", "--latest", "--host", "a/b"}, "--host wants a host name"},
        {{"flash", "dfu:0483:DF11", "--latest"}, "4 lowercase hexadecimal digits"},
        {{"flash", "dfu:483:df11", "--latest"}, "dfu:VVVV:PPPP"},
        {{"flash", "COM3", "--latest", "--demo"}, "--demo is a global option"},
        {{"--all-ports", "--no-serial", "list"}, "which --no-serial leaves out"},
        {{"--demo", "--all-ports", "list"}, "which --demo leaves out"},
        {{"list", "--all-ports"}, "--all-ports is a global option"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse(c.arguments);
        const auto* exit = std::get_if<ImmediateExit>(&parsed);
        ASSERT_NE(exit, nullptr) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(exit->exitCode, kExitUsage) << c.arguments.join(' ').toStdString();
        EXPECT_THAT(exit->text.toStdString(), HasSubstr(c.says))
            << c.arguments.join(' ').toStdString();
        EXPECT_THAT(exit->text.toStdString(), HasSubstr("--help"));
    }
}

} // namespace
} // namespace vantrelle::cli
