/*
 * Implements `firmware list`. Parse rejects positional arguments and takes an optional --host
 * through parseHostOption. Run fetches the online versions from the repository for that host and
 * prints them through printList with JSON and table converters, plus the text shown when the
 * catalogue is empty.
 */
#include "commands/firmware_list.h"

#include "command_support.h"

namespace vantrelle::cli::commands {

using namespace devices;

const CommandHelp& FirmwareList::help() {
    static const CommandHelp help{
        QStringLiteral("firmware list"),
        QStringLiteral("firmware list [--host HOST]"),
        QStringLiteral("List the firmware releases of the online catalogue, latest marked"),
        QStringLiteral("  --host HOST  fetch the manifest from HOST (may carry a :PORT) instead "
                       "of the built-in host"),
        {{QStringLiteral("--host"), true}}};
    return help;
}

Parsed<FirmwareList> FirmwareList::parse(const CommandArguments& arguments) {
    if (!arguments.positional().isEmpty())
        return arguments.wrongCount();
    const Parsed<std::optional<QString>> host = parseHostOption(arguments);
    // parseHostOption yields either the optional host or an ImmediateExit; the latter is passed
    // straight back as the parse result, so the command ends without running.
    if (const auto* refused = std::get_if<ImmediateExit>(&host))
        return *refused;
    return FirmwareList{std::get<std::optional<QString>>(host)};
}

QCoro::Task<int> FirmwareList::run(FirmwareList options, CommandContext context) {
    // With no --host the optional stays empty, and repositoryFor is given nothing, which the
    // struct's comment calls the built-in host.
    const FirmwareRepository repository = repositoryFor(options.firmwareHost);
    const QList<OnlineVersion> versions = co_await repository.getOnlineVersions();
    printList(
        context, versions, [](const OnlineVersion& v) { return toJson(v); },
        [](const OnlineVersion& v) { return tableRow(v); },
        QStringLiteral("the catalogue lists no releases"));
    co_return kExitSuccess;
}

} // namespace vantrelle::cli::commands
