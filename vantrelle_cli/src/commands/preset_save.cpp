/*
 * Implements preset save. It checks the name, reads the pad's settings with readPadSettings,
 * stores them in the library under that name, and prints the new entry. parse wants a device and a
 * name and reads --replace, and run passes presetSaveOnPad to onStepbox.
 */
#include "commands/preset_save.h"

#include "command_support.h"
#include "devices/stepbox/backup/pad_settings.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// A name that nameProblem rejects ends with kExitUsage, the code for a wrong argument, instead of
// kExitFailure.
QCoro::Task<int> presetSaveOnPad(StepboxDevicePtr pad, PresetSave options, CommandContext context) {
    // The name is checked before the pad is read: a bad one should cost nothing.
    if (const QString problem = PresetLibrary::nameProblem(options.presetName); !problem.isEmpty())
        throw CommandFailure(problem, kExitUsage);
    const PadSettings settings = co_await readPadSettings(pad);
    PresetLibrary library = presetLibrary();
    // Whether an existing name may be overwritten is passed to library.save as options.replace.
    // The message uses the name of the entry that save returns.
    const PresetEntry entry =
        inLibrary([&] { return library.save(options.presetName, settings, options.replace); });
    print(context, QStringLiteral("preset \"%1\" saved from %2\n").arg(entry.name, options.device),
          toJson(entry));
    co_return kExitSuccess;
}

} // namespace

const CommandHelp& PresetSave::help() {
    static const CommandHelp help{
        QStringLiteral("preset save"),
        QStringLiteral("preset save DEVICE NAME [--replace]"),
        QStringLiteral("Save the pad's alias and curves as a named preset"),
        QStringLiteral("NAME becomes a file name: at most 64 characters, none of / \\ : * ? "
                       "\" < > |.\n"
                       "  --replace  overwrite a preset of that name"),
        {{QStringLiteral("--replace"), false}}};
    return help;
}

Parsed<PresetSave> PresetSave::parse(const CommandArguments& arguments) {
    const QStringList& words = arguments.positional();
    if (words.size() != 2)
        return arguments.wrongCount();
    return PresetSave{words[0], words[1], arguments.has(QStringLiteral("--replace"))};
}

QCoro::Task<int> PresetSave::run(PresetSave options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &presetSaveOnPad);
}

} // namespace vantrelle::cli::commands
