/*
 * Turns a recording into a per-arrow tuning proposal and prints it. run reads the file, takes the
 * proposal from tuneRecording, and optionally narrows it to one arrow. It then writes a heading
 * with the recording's stages, followed by each arrow's verdict and details. proposalText and
 * proposalJson render one arrow's proposal, and bandFigure is also used by tune apply's band
 * check. The exit code tells whether every listed arrow got a curve.
 */
#include "commands/tune_propose.h"

#include "command_support.h"
#include "devices/stepbox/health/sensor_health.h"

#include <QJsonArray>

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// "(-1, 0.5) (-0.4, 0.38)"
QString pointsText(const ArrowThresholdCurve& curve) {
    QStringList points;
    // Points are listed in the curve's own order, each as (position, force) through formatReal.
    for (const ArrowThresholdCurvePoint& point : curve.points)
        points << QStringLiteral("(%1, %2)").arg(formatReal(point.position()), formatReal(point.force()));
    return points.join(QLatin1Char(' '));
}

QString presses(int count, const char* what) {
    // The plural adds "es" for every count but 1, so 0 gives "0 ghost presses", 1 gives "1 ghost
    // press" and 2 gives "2 ghost presses". The callers pass nouns that take "es".
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(what)).arg(count == 1 ? "" : "es");
}

// "6 of 28 steps missed, 0 ghost presses, 0 extra presses"
QString scoreText(const CurveScore& score) {
    return QStringLiteral("%1 of %2 steps missed, %3, %4")
        .arg(score.missed)
        .arg(score.steps)
        .arg(presses(score.ghosts, "ghost press"), presses(score.extraPresses, "extra press"));
}

QJsonValue scoreJson(const std::optional<CurveScore>& score) {
    // An absent score is written as JSON null, so every arrow's object carries all three score
    // keys.
    if (!score)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("steps"), score->steps},
                       {QStringLiteral("missed"), score->missed},
                       {QStringLiteral("ghosts"), score->ghosts},
                       {QStringLiteral("extraPresses"), score->extraPresses}};
}

// "no safe threshold", as the arrow's line says it.
QString verdictWords(ProposalVerdict verdict) {
    switch (verdict) {
    case ProposalVerdict::proposed:
        return QStringLiteral("proposed");
    case ProposalVerdict::noSafeThreshold:
        return QStringLiteral("no safe threshold");
    case ProposalVerdict::sensorFault:
        return QStringLiteral("a sensor at fault");
    case ProposalVerdict::tooLittle:
        return QStringLiteral("too little recorded");
    case ProposalVerdict::notRecorded:
        return QStringLiteral("not recorded");
    }
    // This is reached only for a value outside the five listed verdicts, and the arrow's line then
    // shows an empty verdict.
    return {};
}

// "guided: idle, steps, neighbours, hold" or "free play"
QString stagesText(const devices::Recording& recording) {
    QStringList seen;
    for (const StageMark& mark : recording.stages) {
        const QString name = stageName(mark.stage);
        // Play and set-aside marks are not named, and a stage marked several times is named once,
        // in first-seen order. A recording with only those two kinds of mark, or none at all,
        // reads "free play".
        if (mark.stage != GuidedStage::play && mark.stage != GuidedStage::setAside && !seen.contains(name))
            seen << name;
    }
    return seen.isEmpty() ? QStringLiteral("free play")
                          : QStringLiteral("guided: ") + seen.join(QStringLiteral(", "));
}

} // namespace

QString bandFigure(double value) {
    // 'g' with precision 3 keeps three significant figures, so 0.0500012 prints as "0.05" and
    // 0.12345 as "0.123".
    return QString::number(value, 'g', 3);
}

QString proposalText(const ArrowProposal& proposal) {
    const QString indent(2, QLatin1Char(' '));
    QString text = indent + escapeControls(proposal.summary) + QLatin1Char('\n');
    // Starts at 1, so the first unsafe range gets no line of its own here; each later range adds
    // its text on an indented line.
    for (std::size_t i = 1; i < proposal.unsafe.size(); ++i)
        text += indent + proposal.unsafe[i].text + QLatin1Char('\n');
    // Each part appears only when the proposal has it. The order is the proposed curve with its
    // band, the current curve, the recorded, current and proposed scores, and then the notes.
    if (proposal.curve)
        text += QStringLiteral("%1proposed  %2; hysteresis %3 below, %4 above, as on the pad\n")
                    .arg(indent, pointsText(*proposal.curve), bandFigure(proposal.curve->bottomHysteresis),
                         bandFigure(proposal.curve->topHysteresis));
    if (proposal.current)
        text += QStringLiteral("%1now       %2\n").arg(indent, pointsText(*proposal.current));
    if (proposal.recordedScore)
        text += QStringLiteral("%1this session as the pad pressed: %2\n")
                    .arg(indent, scoreText(*proposal.recordedScore));
    if (proposal.currentScore)
        text += QStringLiteral("%1and replayed under the curve now: %2\n")
                    .arg(indent, scoreText(*proposal.currentScore));
    if (proposal.proposedScore)
        text += QStringLiteral("%1and under the proposal: %2\n")
                    .arg(indent, scoreText(*proposal.proposedScore));
    for (const QString& note : proposal.notes)
        text += QStringLiteral("%1note: %2\n").arg(indent, escapeControls(note));
    return text;
}

QJsonObject proposalJson(const ArrowProposal& proposal) {
    QJsonArray unsafe;
    for (const UnsafeRange& range : proposal.unsafe)
        unsafe.append(QJsonObject{{QStringLiteral("from"), range.from},
                                  {QStringLiteral("to"), range.to},
                                  {QStringLiteral("vibration"), range.vibration},
                                  {QStringLiteral("lightStep"), range.lightStep},
                                  {QStringLiteral("text"), range.text}});
    // sensor stays null unless the proposal names a fault.
    QJsonValue sensor = QJsonValue::Null;
    if (proposal.fault)
        sensor = QJsonObject{{QStringLiteral("arrow"), directionName(proposal.fault->arrow)},
                             {QStringLiteral("side"), sideName(proposal.fault->side)},
                             {QStringLiteral("kind"), faultName(proposal.fault->kind)},
                             {QStringLiteral("title"), proposal.fault->title}};
    const auto curveJson = [](const std::optional<ArrowThresholdCurve>& curve) {
        return curve ? QJsonValue(toJson(*curve)) : QJsonValue(QJsonValue::Null);
    };
    // lightestStep is null when no step was recorded, so a reader never takes a default for a
    // reading. curve and current are null when absent, and the three scores follow the same rule
    // through scoreJson.
    return QJsonObject{
        {QStringLiteral("arrow"), directionName(proposal.arrow)},
        {QStringLiteral("verdict"), verdictName(proposal.verdict)},
        {QStringLiteral("summary"), proposal.summary},
        {QStringLiteral("notes"), QJsonArray::fromStringList(proposal.notes)},
        {QStringLiteral("curve"), curveJson(proposal.curve)},
        {QStringLiteral("current"), curveJson(proposal.current)},
        {QStringLiteral("unsafe"), unsafe},
        {QStringLiteral("sensor"), sensor},
        {QStringLiteral("steps"), proposal.steps},
        {QStringLiteral("vibrations"), proposal.vibrations},
        {QStringLiteral("lightestStep"), proposal.steps > 0 ? QJsonValue(proposal.lightestStep) : QJsonValue()},
        {QStringLiteral("strongestVibration"), proposal.strongestVibration},
        {QStringLiteral("rest"), QJsonObject{{QStringLiteral("mean"), proposal.rest.mean},
                                             {QStringLiteral("deviation"), proposal.rest.deviation},
                                             {QStringLiteral("highest"), proposal.rest.highest}}},
        {QStringLiteral("recordedScore"), scoreJson(proposal.recordedScore)},
        {QStringLiteral("currentScore"), scoreJson(proposal.currentScore)},
        {QStringLiteral("proposedScore"), scoreJson(proposal.proposedScore)}};
}

// Keeps the proposals' order. With up and right lacking curves among four arrows it gives "up,
// right", and it gives an empty string when every arrow has one.
QString arrowsWithout(const std::vector<ArrowProposal>& proposals) {
    QStringList names;
    for (const ArrowProposal& proposal : proposals)
        if (!proposal.curve)
            names << directionName(proposal.arrow);
    return names.join(QStringLiteral(", "));
}

const CommandHelp& TunePropose::help() {
    static const CommandHelp help{
        QStringLiteral("tune propose"),
        QStringLiteral("tune propose RECORDING [--arrow ARROW]"),
        QStringLiteral("Propose each arrow's curve from a recording of its steps"),
        QStringLiteral(
            "Reads a recording (the console's guided tuning, or 'record' during play), tells\n"
            "each arrow's own steps from the shaking its neighbours give it, and proposes a\n"
            "curve above the shaking and below the light steps at every position, with the\n"
            "hysteresis the pad holds; where nothing separates them it says so, with the\n"
            "figures, and proposes nothing. Also counts the recorded session's missed steps\n"
            "and ghost presses under the curve now and under the proposal. --json prints an\n"
            "object with the arrows' proposals. No pad is needed.\n"
            "  --arrow ARROW  only this arrow (left, down, up or right)\n"
            "Exit code 0: a curve for every arrow; 3: none for some arrow (no safe\n"
            "threshold, a dead or stuck sensor, too few steps); 1: the file could not be\n"
            "read."),
        {{QStringLiteral("--arrow"), true}}};
    return help;
}

Parsed<TunePropose> TunePropose::parse(const CommandArguments& arguments) {
    // Exactly one positional word, the recording, is taken. --arrow is optional, but when given it
    // must name one of the four arrows.
    if (arguments.positional().size() != 1)
        return arguments.wrongCount();
    TunePropose options;
    options.recording = arguments.positional()[0];
    if (arguments.has(QStringLiteral("--arrow"))) {
        const QString name = arguments.value(QStringLiteral("--arrow"));
        options.arrow = parseArrow(name);
        if (!options.arrow)
            return arguments.usageError(
                QStringLiteral("ARROW must be left, down, up or right, got \"%1\"").arg(name));
    }
    return options;
}

QCoro::Task<int> TunePropose::run(TunePropose options, CommandContext context) {
    const devices::Recording recording = readRecordingOrFail(options.recording);
    // Not const, because --arrow replaces its arrow list below.
    TuningProposal proposal = tuneRecording(recording).proposal;
    if (options.arrow) {
        // With --arrow the list is cut down to that one arrow. When tuneRecording gave nothing for
        // it, an entry is built with only the arrow and a summary saying the recording holds no
        // readings of it. Having no curve, that entry counts as not proposed, so the exit is 3.
        const ArrowProposal* found = proposal.find(*options.arrow);
        ArrowProposal only;
        if (found) {
            only = *found;
        } else {
            only.arrow = *options.arrow;
            only.summary = QStringLiteral("The recording holds no readings of the %1 arrow")
                               .arg(directionName(*options.arrow));
        }
        proposal.arrows = {only};
    }

    // The heading joins recordingHeading's text with the stages, ending for example in ", guided:
    // idle, steps" or ", free play".
    QString text = recordingHeading(recording) + QStringLiteral(", ") + stagesText(recording) +
                   QLatin1Char('\n');
    QJsonArray arrows;
    int proposed = 0;
    for (const ArrowProposal& arrow : proposal.arrows) {
        text += QStringLiteral("%1 arrow: %2\n").arg(directionName(arrow.arrow), verdictWords(arrow.verdict));
        text += proposalText(arrow);
        arrows.append(proposalJson(arrow));
        // proposed counts the arrows with a curve, and it decides both the closing line and the
        // exit code.
        proposed += arrow.curve ? 1 : 0;
    }
    const int count = static_cast<int>(proposal.arrows.size());
    // When every arrow has a curve, the line says "the arrow" for a single --arrow run and "every
    // arrow" otherwise. If not, 3 of 4 with left lacking gives "A curve for 3 of 4 arrows; none
    // for left".
    if (proposed == count)
        text += QStringLiteral("A curve for %1; 'vantrelle-cli tune apply DEVICE %2' puts it on the pad\n")
                    .arg(count == 1 ? QStringLiteral("the arrow") : QStringLiteral("every arrow"),
                         escapeControls(options.recording));
    else
        text += QStringLiteral("A curve for %1 of %2 arrows; none for %3\n")
                    .arg(proposed)
                    .arg(count)
                    .arg(arrowsWithout(proposal.arrows));
    print(context, text,
          QJsonObject{{QStringLiteral("complete"), proposed == count}, {QStringLiteral("arrows"), arrows}});
    // kExitFindings is the 3 that the help names for an arrow without a curve.
    co_return proposed == count ? kExitSuccess : kExitFindings;
}

} // namespace vantrelle::cli::commands
