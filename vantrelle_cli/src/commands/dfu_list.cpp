/*
 * Implements `dfu list`, which takes no positional arguments. It installs the DFU platform from
 * the global options and asks the DFU library for the attached devices. It then hands them to
 * printList with a JSON converter, a table-row converter and the text shown when the list is
 * empty.
 */
#include "commands/dfu_list.h"

#include "command_support.h"
#include "dfu_platform_interface.h"

namespace vantrelle::cli::commands {

const CommandHelp& DfuList::help() {
    static const CommandHelp help{
        QStringLiteral("dfu list"),
        QStringLiteral("dfu list"),
        QStringLiteral("List the devices in DFU mode, as the DFU utility reports them"),
        QStringLiteral("Runs dfu-util-static (or dfu-util) from the program search path."),
        {}};
    return help;
}

Parsed<DfuList> DfuList::parse(const CommandArguments& arguments) {
    if (!arguments.positional().isEmpty())
        return arguments.wrongCount();
    return DfuList{};
}

QCoro::Task<int> DfuList::run(DfuList, CommandContext context) {
    // The platform is installed before getDevices, the only DFU call of this run.
    installDfuPlatform(context.global);
    const dfulink::DfuDeviceList devices = co_await dfulink::Dfu::getDevices();
    // The device's own text form, one per line: the same text the console logs.
    printList(
        context, devices, [](const auto& device) { return toJson(*device); },
        [](const auto& device) { return tableRow(*device); },
        QStringLiteral("no devices in DFU mode found"));
    co_return kExitSuccess;
}

} // namespace vantrelle::cli::commands
