/*
 * Implements preset delete, which removes a named entry from the library and reports it. No pad is
 * involved, so run does the work itself instead of going through onStepbox.
 */
#include "commands/preset_delete.h"

#include "command_support.h"

namespace vantrelle::cli::commands {

using namespace devices;

const CommandHelp& PresetDelete::help() {
    static const CommandHelp help{QStringLiteral("preset delete"),
                                  QStringLiteral("preset delete NAME"),
                                  QStringLiteral("Delete a preset or a backup from the library"),
                                  QString(),
                                  {}};
    return help;
}

Parsed<PresetDelete> PresetDelete::parse(const CommandArguments& arguments) {
    if (arguments.positional().size() != 1)
        return arguments.wrongCount();
    return PresetDelete{arguments.positional()[0]};
}

QCoro::Task<int> PresetDelete::run(PresetDelete options, CommandContext context) {
    PresetLibrary library = presetLibrary();
    const QString name = options.presetName;
    inLibrary([&] { library.remove(name); });
    // The message is printed only after the removal inside inLibrary has returned without
    // throwing, so a failed delete never prints "deleted".
    print(context, QStringLiteral("preset \"%1\" deleted\n").arg(name),
          QJsonObject{{QStringLiteral("deleted"), name}});
    co_return kExitSuccess;
}

} // namespace vantrelle::cli::commands
