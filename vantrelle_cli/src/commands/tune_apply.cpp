/*
 * Puts the curves that the tuning proposal derives from a recording onto a pad. run builds the
 * proposal first and fails before opening the pad when no arrow has a curve. applyOnPad then reads
 * the pad's settings, notes a different serial number, and refuses a different hysteresis band. It
 * sends only the proposed points through restoreOrFail and prints the per-arrow edit counts from
 * its report. Only the sensor-profile pending change is saved, and only when --save is given.
 */
#include "commands/tune_apply.h"

#include "command_support.h"
#include "commands/restore.h"
#include "commands/tune_propose.h"
#include "devices/stepbox/backup/settings_restore.h"

#include <QJsonArray>
#include <cmath>

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// The proposal was placed for the band the pad held when the session was recorded; on a
// pad that holds another one, the curve would press elsewhere than it says. A curve of
// more than two points comes in several frames, whose count takes the lowest byte of the
// bottom hysteresis: the same band may read a few units apart in its last bits.
void checkBands(const TuningProposal& proposal, const PadSettings& pad, const QString& device) {
    // Bands count as equal within 1e-4 on each side. A recorded bottom hysteresis of 0.05 against
    // a read-back 0.05003 differs by 3e-5 and passes, while 0.05 against 0.06 throws.
    constexpr double kSameBand = 1e-4;
    for (const ArrowProposal& arrow : proposal.arrows) {
        // An arrow without a proposed curve gets no edit, so its band is not compared.
        if (!arrow.curve)
            continue;
        const ArrowThresholdCurve& now = pad.curve(arrow.arrow);
        if (std::abs(now.bottomHysteresis - arrow.curve->bottomHysteresis) < kSameBand &&
            std::abs(now.topHysteresis - arrow.curve->topHysteresis) < kSameBand)
            continue;
        // applyOnPad calls this before restoreOrFail, so a mismatch ends the command before any
        // change is sent to the pad.
        throw CommandFailure(
            QStringLiteral("the %1 curve's hysteresis is %2 below and %3 above on %4, and the "
                           "proposal was placed for %5 and %6 as recorded; nothing was changed: "
                           "record the session on this pad")
                .arg(directionName(arrow.arrow), bandFigure(now.bottomHysteresis),
                     bandFigure(now.topHysteresis), escapeControls(device),
                     bandFigure(arrow.curve->bottomHysteresis), bandFigure(arrow.curve->topHysteresis)),
            kExitFailure);
    }
}

QCoro::Task<int> applyOnPad(StepboxDevicePtr pad, TuneApply options, CommandContext context,
                            TuningProposal proposal, RecordedPad recordedOn) {
    const PadSettings current = co_await readPadSettings(pad);
    // A different serial number only prints a note and the apply goes on; a different band is what
    // stops it.
    if (current.serialNumber != recordedOn.serialNumber)
        printError(QStringLiteral("note: the recording was made on the Stepbox %1, and %2 is the "
                                  "Stepbox %3: its curves are placed for the other pad's sensors")
                       .arg(recordedOn.serialNumber)
                       .arg(escapeControls(options.device))
                       .arg(current.serialNumber));
    checkBands(proposal, current, options.device);
    // The target starts as the pad's own settings and replaces only the points of proposed arrows.
    // Hysteresis, alias and the other arrows' curves therefore equal current, and only those
    // points differ.
    PadSettings target = current;
    for (const ArrowProposal& arrow : proposal.arrows)
        if (arrow.curve)
            target.curve(arrow.arrow).points = arrow.curve->points;

    // withAlias is false, so an apply never touches the alias.
    const RestoreReport report = co_await restoreOrFail(pad, current, target, false, options.device);
    QString text;
    QJsonObject arrows;
    for (const ArrowProposal& arrow : proposal.arrows) {
        const QString name = directionName(arrow.arrow);
        if (!arrow.curve) {
            text += QStringLiteral("%1: nothing applied: %2\n").arg(name, escapeControls(arrow.summary));
            arrows.insert(name, QJsonObject{{QStringLiteral("applied"), false},
                                            {QStringLiteral("verdict"), verdictName(arrow.verdict)},
                                            {QStringLiteral("summary"), arrow.summary}});
            continue;
        }
        // The report's per-curve counts are indexed by the arrow's enum value.
        const CurveChangeCounts& counts = report.curves[static_cast<std::size_t>(arrow.arrow)];
        text += QStringLiteral("%1: %2 points proposed: %3 moved, %4 added, %5 removed\n")
                    .arg(name)
                    .arg(arrow.curve->points.size())
                    .arg(counts.moved)
                    .arg(counts.added)
                    .arg(counts.removed);
        arrows.insert(name, QJsonObject{{QStringLiteral("applied"), true},
                                        {QStringLiteral("added"), counts.added},
                                        {QStringLiteral("moved"), counts.moved},
                                        {QStringLiteral("removed"), counts.removed}});
    }
    // --save saves just the sensor-profile kind of pending change. Without it the edits stay
    // pending and the message names the save command for this device.
    const bool save = options.saveAfterApply;
    if (save) {
        const std::vector<PendingChange> curves{PendingChange::sensorProfile};
        co_await pad->savePendingChanges(curves);
        text += QStringLiteral("saved\n");
    } else {
        text += QStringLiteral("the changes are pending until saved ('vantrelle-cli save %1')\n")
                    .arg(escapeControls(options.device));
    }
    print(context, text, QJsonObject{{QStringLiteral("arrows"), arrows}, {QStringLiteral("saved"), save}});
    // Some arrow without a proposal gives kExitFindings, the 3 in the help, even though the other
    // arrows were applied.
    co_return proposal.complete() ? kExitSuccess : kExitFindings;
}

} // namespace

const CommandHelp& TuneApply::help() {
    static const CommandHelp help{
        QStringLiteral("tune apply"),
        QStringLiteral("tune apply DEVICE RECORDING [--save]"),
        QStringLiteral("Put the curves proposed from a recording on the pad"),
        QStringLiteral(
            "The proposal of 'tune propose RECORDING', sent as point edits (the fewest, as\n"
            "'restore' sends them) and read back; the changes stay pending unless --save.\n"
            "An arrow with no proposal keeps its curve and is named with the reason. A pad\n"
            "whose hysteresis differs from the recording's is left alone.\n"
            "  --save  save the applied curves on the pad\n"
            "Exit code 0: every arrow applied; 3: some arrow had no proposal (the others are\n"
            "applied; with none at all the pad is not opened); 1: the file could not be\n"
            "read, or the pad refused or went away."),
        {{QStringLiteral("--save"), false}}};
    return help;
}

Parsed<TuneApply> TuneApply::parse(const CommandArguments& arguments) {
    const QStringList& words = arguments.positional();
    if (words.size() != 2)
        return arguments.wrongCount();
    return TuneApply{words[0], words[1], arguments.has(QStringLiteral("--save"))};
}

QCoro::Task<int> TuneApply::run(TuneApply options, CommandContext context) {
    // The proposal first: a file that gives nothing never opens the pad.
    const devices::Recording recording = readRecordingOrFail(options.recording);
    const TuningProposal proposal = tuneRecording(recording).proposal;
    // Each arrow's reason is written to the error stream before the failure. The failure carries
    // the findings code rather than plain failure.
    if (std::none_of(proposal.arrows.begin(), proposal.arrows.end(),
                     [](const ArrowProposal& arrow) { return arrow.curve.has_value(); })) {
        QString text;
        for (const ArrowProposal& arrow : proposal.arrows)
            text += QStringLiteral("%1: %2\n").arg(directionName(arrow.arrow), escapeControls(arrow.summary));
        Output::err(text);
        throw CommandFailure(QStringLiteral("no curve is proposed for any arrow of %1; nothing was "
                                            "changed")
                                 .arg(options.recording),
                             kExitFindings);
    }
    // Only the header's pad identity is kept for the serial-number check; the proposal already
    // holds what applyOnPad needs from the rest.
    const RecordedPad recordedOn = recording.header.pad;
    // The lambda holds copies of the options, context, proposal and recorded pad. It passes them
    // by value into applyOnPad once onStepbox hands it a pad.
    const auto onPad = [options, context, proposal, recordedOn](StepboxDevicePtr pad) {
        return applyOnPad(std::move(pad), options, context, proposal, recordedOn);
    };
    // Bound first: GCC 12 can destroy a temporary inside a co_await expression twice.
    const QCoro::Task<int> applied = onStepbox(context, options.device, onPad);
    co_return co_await applied;
}

} // namespace vantrelle::cli::commands
