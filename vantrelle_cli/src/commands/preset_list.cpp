/*
 * Implements preset list, which prints every library entry, presets and backups alike. The output
 * is either table rows and JSON through printList or, with --names, bare names. run reads the
 * library directly and uses no pad.
 */
#include "commands/preset_list.h"

#include "command_support.h"

namespace vantrelle::cli::commands {

using namespace devices;

const CommandHelp& PresetList::help() {
    static const CommandHelp help{
        QStringLiteral("preset list"),
        QStringLiteral("preset list [--names]"),
        QStringLiteral("List the saved presets and the backups made before updates"),
        QStringLiteral("Columns: name, kind (preset or backup), serial number, firmware "
                       "versions, date, alias.\n"
                       "Presets are kept in the console's data folder, shared with the "
                       "console.\n"
                       "  --names  only the names, one per line (the shell completions use it)"),
        {{QStringLiteral("--names"), false}}};
    return help;
}

Parsed<PresetList> PresetList::parse(const CommandArguments& arguments) {
    if (!arguments.positional().isEmpty())
        return arguments.wrongCount();
    return PresetList{arguments.has(QStringLiteral("--names"))};
}

QCoro::Task<int> PresetList::run(PresetList options, CommandContext context) {
    const QList<PresetEntry> entries = presetLibrary().entries();
    // --names gives way to --json: when both are given, the full entries go through printList.
    if (options.namesOnly && !context.global.json) {
        for (const PresetEntry& entry : entries)
            Output::out(escapeControls(entry.name) + QLatin1Char('\n'));
        co_return kExitSuccess;
    }
    // printList gets a JSON form and a table-row form for each entry, plus the text to show when
    // the library is empty.
    printList(
        context, entries, [](const PresetEntry& e) { return toJson(e); },
        [](const PresetEntry& e) { return tableRow(e); },
        QStringLiteral("no presets saved and no backups made before updates"));
    co_return kExitSuccess;
}

} // namespace vantrelle::cli::commands
