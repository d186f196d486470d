/*
 * Runs `save` on an open pad and holds the settle step that `save` and `discard` share. The step
 * reads what the pad has pending, then saves or discards every kind of pending change. It reports
 * the kinds that were pending before the call, in text and in JSON.
 */
#include "commands/save.h"

#include "command_support.h"

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// The parsed Save options add nothing once onStepbox hands over the pad, so the parameter is left
// unnamed.
QCoro::Task<int> saveOnPad(StepboxDevicePtr pad, Save, CommandContext context) {
    co_return co_await settleEveryPendingChange(std::move(pad), Settle::save, std::move(context));
}

} // namespace

// Like the console, always for every kind of change; what was pending just before is what
// the user is told about.
QCoro::Task<int> settleEveryPendingChange(StepboxDevicePtr pad, Settle settle,
                                          CommandContext context) {
    const bool save = settle == Settle::save;
    // This is read before settling so the report names what was pending at that moment. The save
    // or discard that follows is still sent for every kind in kPendingChanges, pending or not.
    const auto pending = co_await pad->getPendingChanges();
    const std::vector<PendingChange> all(kPendingChanges.begin(), kPendingChanges.end());
    if (save)
        co_await pad->savePendingChanges(all);
    else
        co_await pad->discardPendingChanges(all);

    QStringList names;
    for (PendingChange change : pending)
        names << pendingChangeName(change);
    // With nothing pending, the text says so. Otherwise, two pending kinds named A and B by
    // pendingChangeName read "saved: A, B" or "discarded: A, B".
    const QString text = pending.empty()
                             ? QStringLiteral("nothing was pending\n")
                             : (save ? QStringLiteral("saved: ") : QStringLiteral("discarded: ")) +
                                   names.join(QStringLiteral(", ")) + QLatin1Char('\n');
    print(context, text,
          QJsonObject{
              {save ? QStringLiteral("saved") : QStringLiteral("discarded"), toJson(pending)}});
    // The command succeeds whenever both pad calls return, whether or not anything was pending.
    co_return kExitSuccess;
}

const CommandHelp& Save::help() {
    static const CommandHelp help{QStringLiteral("save"),
                                  QStringLiteral("save DEVICE"),
                                  QStringLiteral("Save every pending change on the pad"),
                                  QString(),
                                  {}};
    return help;
}

Parsed<Save> Save::parse(const CommandArguments& arguments) {
    return parseDeviceOnly<Save>(arguments);
}

QCoro::Task<int> Save::run(Save options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &saveOnPad);
}

} // namespace vantrelle::cli::commands
