/*
 * Sends a named pad into its bootloader and says so. parse takes only DEVICE, and run passes the
 * options through onStepbox to bootloaderOnPad. That function awaits the jump and then prints a
 * text line, or a JSON object holding the device id and "bootloader": true.
 */
#include "commands/bootloader.h"

#include "command_support.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

QCoro::Task<int> bootloaderOnPad(StepboxDevicePtr pad, Bootloader options, CommandContext context) {
    // The message comes only after the jump request completes; if the request throws, nothing is
    // printed.
    co_await pad->jumpToBootloader();
    print(
        context,
        QStringLiteral("%1 is jumping to its bootloader; 'vantrelle-cli dfu list' shows it "
                       "once it is in DFU mode\n")
            .arg(options.device),
        QJsonObject{{QStringLiteral("id"), options.device}, {QStringLiteral("bootloader"), true}});
    co_return kExitSuccess;
}

} // namespace

const CommandHelp& Bootloader::help() {
    static const CommandHelp help{
        QStringLiteral("bootloader"),
        QStringLiteral("bootloader DEVICE"),
        QStringLiteral("Send the pad into its bootloader (it then shows up in 'dfu list')"),
        QString(),
        {}};
    return help;
}

Parsed<Bootloader> Bootloader::parse(const CommandArguments& arguments) {
    return parseDeviceOnly<Bootloader>(arguments);
}

QCoro::Task<int> Bootloader::run(Bootloader options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &bootloaderOnPad);
}

} // namespace vantrelle::cli::commands
