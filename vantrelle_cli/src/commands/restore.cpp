/*
 * Implements restore, which puts a settings file's curves, and with --alias its alias, onto a pad
 * as pending changes, and saves them with --save. restoreOnPad first checks the file in
 * restorableSettings, so a refused file stops before any restore step. restoreOnto then reads the
 * current settings, prints the preview notes, applies the change through restoreOrFail and reports
 * the per-arrow counts. restoreOrFail turns a RestoreFailure into a message that says what was
 * already changed and whether the pad was put back. preset apply reuses restoreOnPad.
 */
#include "commands/restore.h"

#include "command_support.h"
#include "devices/stepbox/backup/pad_settings.h"
#include "devices/stepbox/backup/settings_restore.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// The file as a restore may use it for this pad; refused files end here, before the pad
// is asked to change anything.
PadSettings restorableSettings(const Restore& options, const StepboxDevice& pad) {
    const QString& path = options.settingsFile;
    QByteArray contents;
    try {
        // Reading and parsing are done separately, so the message can tell an unreadable file
        // ("could not read") from one whose contents are refused.
        contents = readPadSettingsFileContents(path);
    } catch (const PadSettingsFileUnreadable& error) {
        throw CommandFailure(QStringLiteral("could not read %1: %2").arg(path, error.message()),
                             kExitFailure);
    }
    PadSettings settings;
    try {
        settings = padSettingsFromFileContents(contents);
    } catch (const PadSettingsFileError& error) {
        throw CommandFailure(QStringLiteral("%1 is refused: %2").arg(path, error.message()),
                             kExitFailure);
    }
    // The file's device type must equal the type name that summarize reports for this pad.
    const QString padType = deviceTypeName(summarize(pad).deviceType);
    if (settings.deviceType != padType)
        throw CommandFailure(QStringLiteral("%1 is refused: it holds the settings of a device of "
                                            "type %2, and %3 is of type %4")
                                 .arg(path, settings.deviceType, options.device, padType),
                             kExitFailure);
    // The alias is checked only when --alias asks for it, so a file without an alias still serves
    // a curves-only restore.
    if (options.restoreAlias) {
        if (!settings.alias)
            throw CommandFailure(
                QStringLiteral("%1 is refused for --alias: it holds no alias").arg(path),
                kExitFailure);
        if (!padCanKeepAlias(*settings.alias))
            throw CommandFailure(QStringLiteral("%1 is refused for --alias: its alias is not one "
                                                "the pad can keep (at most %2 bytes of UTF-8, no "
                                                "NUL)")
                                     .arg(path)
                                     .arg(kMaxAliasBytes),
                                 kExitFailure);
    }
    return settings;
}

// Tells how to keep or drop changes left pending; both %1 places receive the device word.
QString pendingAdvice(const QString& device) {
    return QStringLiteral("the changes are pending: 'vantrelle-cli save %1' keeps them, "
                          "'vantrelle-cli discard %1' drops them")
        .arg(device);
}

// Puts `target` on the pad as pending changes (saved with --save) and prints what changed.
QCoro::Task<int> restoreOnto(StepboxDevicePtr pad, Restore options, CommandContext context,
                             PadSettings target) {
    // The current settings are read first, so that both the preview and the restore compare
    // against what the pad holds.
    const PadSettings current = co_await readPadSettings(pad);
    const RestorePreview preview = previewRestore(current, target, options.restoreAlias);
    // Notes are printed with printError before anything is sent, and they are repeated in the
    // JSON.
    for (const QString& note : preview.notes)
        printError(QStringLiteral("note: ") + note);

    const RestoreReport report =
        co_await restoreOrFail(pad, current, target, options.restoreAlias, options.device);

    QJsonObject curves;
    QString text;
    bool changedCurves = false;
    for (ArrowDirection arrow : kArrowDirections) {
        // report.curves is indexed by the arrow's numeric value, taken in the order of
        // kArrowDirections.
        const CurveChangeCounts& counts = report.curves[static_cast<std::size_t>(arrow)];
        const QString name = directionName(arrow);
        curves.insert(name, QJsonObject{{QStringLiteral("added"), counts.added},
                                        {QStringLiteral("moved"), counts.moved},
                                        {QStringLiteral("removed"), counts.removed}});
        // Arrows for which counts.isEmpty() is true print as unchanged and leave changedCurves
        // untouched.
        if (counts.isEmpty()) {
            text += QStringLiteral("%1: unchanged\n").arg(name);
            continue;
        }
        changedCurves = true;
        text += QStringLiteral("%1: %2 moved, %3 added, %4 removed\n")
                    .arg(name)
                    .arg(counts.moved)
                    .arg(counts.added)
                    .arg(counts.removed);
    }
    if (report.aliasChanged)
        text += QStringLiteral("alias: set to \"%1\"\n").arg(escapeControls(*target.alias));

    // Only the kinds a restore touches: other pending settings are the user's to decide
    // on. An earlier restore left pending is saved too, as the pad now holds the file.
    const bool save = options.saveAfterRestore;
    if (save) {
        // With --save, the sensor profile is saved even when no curve changed; the alias is added
        // only with --alias.
        std::vector<PendingChange> restored{PendingChange::sensorProfile};
        if (options.restoreAlias)
            restored.push_back(PendingChange::alias);
        co_await pad->savePendingChanges(restored);
        text += QStringLiteral("saved\n");
    } else if (changedCurves || report.aliasChanged) {
        text += QStringLiteral("the changes are pending until saved ('vantrelle-cli save %1')\n")
                    .arg(options.device);
    }
    print(context, text,
          QJsonObject{{QStringLiteral("curves"), curves},
                      {QStringLiteral("aliasChanged"), report.aliasChanged},
                      {QStringLiteral("saved"), save},
                      {QStringLiteral("notes"), QJsonArray::fromStringList(preview.notes)}});
    co_return kExitSuccess;
}

} // namespace

// Wraps restorePadSettings so that a RestoreFailure becomes a CommandFailure with kExitFailure.
// Example: if a step fails with changed holding left and up and the pad not put back, the message
// reads "STEP; already changed: left, up; the changes are pending: ...".
QCoro::Task<RestoreReport> restoreOrFail(StepboxDevicePtr pad, PadSettings current,
                                         PadSettings target, bool withAlias, QString device) {
    try {
        co_return co_await restorePadSettings(std::move(pad), std::move(current), std::move(target),
                                              withAlias);
    } catch (const RestoreFailure& failure) {
        const QStringList& changed = failure.changed();
        throw CommandFailure(
            failure.step() + QStringLiteral("; ") +
                (changed.isEmpty()
                     ? QStringLiteral("no curve was changed; the pad is as it was")
                     : QStringLiteral("already changed: ") + changed.join(QStringLiteral(", ")) +
                           QStringLiteral("; ") +
                           (failure.putBack() ? QStringLiteral("the pad was put back as it was")
                                              : pendingAdvice(device))),
            kExitFailure);
    }
}

QCoro::Task<int> restoreOnPad(StepboxDevicePtr pad, Restore options, CommandContext context) {
    // The file is checked against the pad before restoreOnto reads or writes any of the pad's
    // settings.
    const PadSettings target = restorableSettings(options, *pad);
    co_return co_await restoreOnto(std::move(pad), std::move(options), std::move(context), target);
}

const CommandHelp& Restore::help() {
    static const CommandHelp help{
        QStringLiteral("restore"),
        QStringLiteral("restore DEVICE FILE [--alias] [--save]"),
        QStringLiteral("Make the pad's curves those of a settings file"),
        QStringLiteral(
            "Sends the fewest point commands, then reads each changed curve back to check it.\n"
            "A file for another device type, of a newer format, or with points out of range or\n"
            "out of order is refused before anything is sent. The hysteresis values cannot be\n"
            "changed on the pad; where they differ from the file, that is reported.\n"
            "  --alias  also restore the alias\n"
            "  --save   save the restored settings on the pad (otherwise they stay pending)"),
        {{QStringLiteral("--alias"), false}, {QStringLiteral("--save"), false}}};
    return help;
}

Parsed<Restore> Restore::parse(const CommandArguments& arguments) {
    const QStringList& words = arguments.positional();
    if (words.size() != 2)
        return arguments.wrongCount();
    // The positional order is DEVICE then FILE; the two flags fill restoreAlias and
    // saveAfterRestore.
    return Restore{words[0], words[1], arguments.has(QStringLiteral("--alias")),
                   arguments.has(QStringLiteral("--save"))};
}

QCoro::Task<int> Restore::run(Restore options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &restoreOnPad);
}

} // namespace vantrelle::cli::commands
