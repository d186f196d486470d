/*
 * Reads a pad's settings and either prints them on standard output or saves them to a named file.
 * parse accepts DEVICE and an optional FILE. run hands the options to onStepbox, which calls
 * backupOnPad with the pad. backupOnPad reads every setting first, then picks the destination by
 * whether a file name was given.
 */
#include "commands/backup.h"

#include "command_support.h"
#include "devices/stepbox/backup/pad_settings.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

QCoro::Task<int> backupOnPad(StepboxDevicePtr pad, Backup options, CommandContext context) {
    const PadSettings settings = co_await readPadSettings(pad);
    // Without FILE, the file's own contents go straight to Output::out without consulting context,
    // so the output is the same with or without --json, and no confirmation line is added.
    if (options.settingsFile.isEmpty()) {
        Output::out(QString::fromUtf8(toFileContents(settings)));
        co_return kExitSuccess;
    }
    writePadSettingsFile(options.settingsFile, settings);
    print(
        context,
        QStringLiteral("settings of %1 written to %2\n").arg(options.device, options.settingsFile),
        QJsonObject{{QStringLiteral("file"), options.settingsFile}});
    co_return kExitSuccess;
}

} // namespace

const CommandHelp& Backup::help() {
    static const CommandHelp help{
        QStringLiteral("backup"),
        QStringLiteral("backup DEVICE [FILE]"),
        QStringLiteral("Write the pad's identity, alias and curves to a settings file"),
        QStringLiteral("Without FILE the settings go to standard output. The file is JSON; "
                       "'restore' reads it back."),
        {}};
    return help;
}

Parsed<Backup> Backup::parse(const CommandArguments& arguments) {
    const QStringList& words = arguments.positional();
    if (words.size() != 1 && words.size() != 2)
        return arguments.wrongCount();
    // words.value(1) yields an empty string when FILE is absent, and an empty settingsFile selects
    // standard output.
    return Backup{words[0], words.value(1)};
}

QCoro::Task<int> Backup::run(Backup options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &backupOnPad);
}

} // namespace vantrelle::cli::commands
