/*
 * Implements preset apply, which finds a named preset in the library and hands its file path to
 * restoreOnPad. The pad is then changed exactly as the restore command would change it with that
 * file. parse wants a device and a name and reads --alias and --save, and run passes
 * presetApplyOnPad to onStepbox.
 */
#include "commands/preset_apply.h"

#include "command_support.h"
#include "commands/restore.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// A restore with the preset's file; the library's copy is only read.
QCoro::Task<int> presetApplyOnPad(StepboxDevicePtr pad, PresetApply options,
                                  CommandContext context) {
    // The lookup runs inside inLibrary. A missing name throws a PresetLibraryError that points to
    // the list command, and the entry found is returned by value out of the lambda.
    const PresetEntry entry = inLibrary([&] {
        const auto found = presetLibrary().find(options.presetName);
        if (!found)
            throw PresetLibraryError(
                QStringLiteral("there is no preset \"%1\" ('vantrelle-cli preset list' shows them)")
                    .arg(options.presetName));
        return *found;
    });
    // The fields follow Restore's order: device, settings file, then the two flags. The preset's
    // path takes the place of the restore FILE word.
    Restore restore{options.device, entry.path, options.restoreAlias, options.saveAfterRestore};
    co_return co_await restoreOnPad(std::move(pad), std::move(restore), std::move(context));
}

} // namespace

const CommandHelp& PresetApply::help() {
    static const CommandHelp help{
        QStringLiteral("preset apply"),
        QStringLiteral("preset apply DEVICE NAME [--alias] [--save]"),
        QStringLiteral("Make the pad's curves those of a preset or a backup"),
        QStringLiteral("As 'restore' with the preset's file; the changes stay pending unless "
                       "--save.\n"
                       "  --alias  also set the preset's alias\n"
                       "  --save   save the applied settings on the pad"),
        {{QStringLiteral("--alias"), false}, {QStringLiteral("--save"), false}}};
    return help;
}

Parsed<PresetApply> PresetApply::parse(const CommandArguments& arguments) {
    const QStringList& words = arguments.positional();
    // Exactly two words, DEVICE then NAME, are accepted; any other count returns wrongCount's
    // result.
    if (words.size() != 2)
        return arguments.wrongCount();
    return PresetApply{words[0], words[1], arguments.has(QStringLiteral("--alias")),
                       arguments.has(QStringLiteral("--save"))};
}

QCoro::Task<int> PresetApply::run(PresetApply options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &presetApplyOnPad);
}

} // namespace vantrelle::cli::commands
