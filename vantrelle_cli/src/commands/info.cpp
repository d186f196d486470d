/*
 * Implements `info DEVICE`. Parsing takes just the device name, and run finds the device through
 * discovery and builds its summary. For a Stepbox it fills in the alias, then prints the summary
 * through print in a text and a JSON form.
 */
#include "commands/info.h"

#include "command_support.h"

namespace vantrelle::cli::commands {

using namespace devices;

const CommandHelp& Info::help() {
    static const CommandHelp help{QStringLiteral("info"),
                                  QStringLiteral("info DEVICE"),
                                  QStringLiteral("Show a device's identity and alias"),
                                  QString(),
                                  {}};
    return help;
}

Parsed<Info> Info::parse(const CommandArguments& arguments) {
    return parseDeviceOnly<Info>(arguments);
}

// Any device: only a Stepbox is opened, for its alias.
QCoro::Task<int> Info::run(Info options, CommandContext context) {
    const DevicePtr device = co_await findDevice(context, options.device);
    DeviceSummary summary = summarize(*device);
    if (auto stepbox = std::dynamic_pointer_cast<StepboxDevice>(device)) {
        // A Stepbox that fails to open ends the command before any summary is printed.
        const bool opened = co_await device->open();
        if (!opened)
            throw CommandFailure(QStringLiteral("could not open \"%1\"").arg(options.device),
                                 kExitFailure);
        // An alias error is held while closeQuietly runs and rethrown afterwards, so the device is
        // closed on both paths. co_await is not allowed inside a catch handler, hence the
        // exception_ptr.
        std::exception_ptr failure;
        try {
            summary.alias = co_await stepbox->getAlias();
        } catch (...) {
            failure = std::current_exception();
        }
        co_await closeQuietly(device);
        if (failure)
            std::rethrow_exception(failure);
    }
    print(context, infoText(summary), toJson(summary));
    co_return kExitSuccess;
}

} // namespace vantrelle::cli::commands
