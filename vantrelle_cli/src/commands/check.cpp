/*
 * Checks a pad's force sensors, live or from a recording, and prints one report either way. For a
 * live check, checkPad builds a PadCheck and lets CheckGuide turn its stage and progress signals
 * into notes and a status line. It then waits for finished or a stop before printing what was
 * seen. For a recording, a SensorHealth is fed every reading at once. printReport is the shared
 * sink: a JSON array of findings with --json, otherwise a text report per arrow and sensor. The
 * exit code is kExitSuccess with no findings and kExitFindings otherwise.
 */
#include "commands/check.h"

#include "command_support.h"
#include "devices/stepbox/health/pad_check.h"
#include "devices/stepbox/health/sensor_figures.h"
#include "devices/stepbox/health/sensor_health.h"
#include "status_line.h"
#include "vantrelle/core/stop_signal.h"

#include <QCoreApplication>
#include <QLocale>
#include <qcoro/qcorosignal.h>

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// Always the C locale, so the decimal separator is '.' whatever the user's locale is.
QString figure(double value, int decimals) {
    return QLocale::c().toString(value, 'f', decimals);
}

QString seconds(qint64 us) {
    // Microseconds to seconds with one decimal: 1234567 us gives "1.2 s".
    return figure(static_cast<double>(us) / 1e6, 1) + QStringLiteral(" s");
}

// "1 step", "6 steps"
QString stepCount(int steps) {
    return steps == 1 ? QStringLiteral("1 step") : QStringLiteral("%1 steps").arg(steps);
}

QJsonObject findingJson(const SensorFinding& finding) {
    QJsonArray figures;
    for (const HealthFigure& f : finding.figures)
        figures.append(QJsonObject{{QStringLiteral("name"), f.name},
                                   {QStringLiteral("value"), f.value},
                                   {QStringLiteral("unit"), f.unit}});
    // A swapped fault concerns both sensors of an arrow, so its sensor field reads "both" instead
    // of the side the finding carries.
    return QJsonObject{{QStringLiteral("kind"), faultName(finding.kind)},
                       {QStringLiteral("arrow"), directionName(finding.arrow)},
                       {QStringLiteral("sensor"), finding.kind == SensorFault::swapped
                                                      ? QStringLiteral("both")
                                                      : sideName(finding.side)},
                       {QStringLiteral("title"), finding.title},
                       {QStringLiteral("advice"), finding.advice},
                       {QStringLiteral("evidence"), finding.evidence},
                       {QStringLiteral("figures"), figures},
                       {QStringLiteral("fromUs"), finding.fromUs},
                       {QStringLiteral("toUs"), finding.toUs},
                       {QStringLiteral("steps"), finding.steps},
                       {QStringLiteral("restSeconds"), finding.idleSeconds},
                       {QStringLiteral("confidence"), finding.confidence}};
}

// "DEAD  The left sensor of the up arrow reads nothing when stepped on", its evidence,
// what to do and what it rests on, indented under the sensor.
QString findingText(const SensorFinding& finding) {
    // Sixteen spaces equal the sensor label prefix report writes (2 spaces, a 12-wide label, 2
    // spaces), so evidence, advice and figures line up under the verdict.
    const QString indent(16, QLatin1Char(' '));
    // The ten placeholders are filled in three calls: the first fills %1 to %7, and each later arg
    // replaces the lowest placeholder still left, so %8 comes next, then %9 and %10.
    return QStringLiteral("%1  %2\n%3%4\n%3What to do: %5.\n%3(%6 to %7, %8, %9 s at rest; "
                          "confidence %10)\n")
        .arg(faultName(finding.kind).toUpper(), finding.title, indent, finding.evidence,
             finding.advice, seconds(finding.fromUs), seconds(finding.toUs))
        .arg(stepCount(finding.steps))
        .arg(figure(finding.idleSeconds, 0), figure(finding.confidence, 2));
}

// "OK  rests at 52, noise 2.1 counts, drifts 3 counts an hour, takes 50% of a foot in the
// middle; 31 steps, 12 s at rest"
QString healthyText(const SensorSummary& sensor) {
    const QStringList figures = sensorFigures(sensor, QLocale::c());
    const QString seen = sensorSeen(sensor, QLocale::c());
    // A sensor with too few readings to judge still shows its figures, but gets no OK verdict.
    const QString verdict = sensor.enoughToJudge
                                ? QStringLiteral("OK")
                                : QStringLiteral("no fault seen, too little play to be sure");
    // When sensorFigures returns nothing, only what was seen is printed, with no leading "; ".
    return verdict + QStringLiteral("  ") +
           (figures.isEmpty() ? seen : figures.join(QStringLiteral(", ")) + QStringLiteral("; ") + seen) +
           QLatin1Char('\n');
}

QString report(const Recording& recording, const SensorHealth& health,
               const std::vector<SensorFinding>& findings) {
    // Arrows follow kArrowDirections order; under each come that arrow's sensors, then any swapped
    // finding for it.
    QString text = recordingHeading(recording) + QLatin1Char('\n');
    const std::vector<SensorSummary> sensors = health.sensors();
    for (ArrowDirection arrow : kArrowDirections) {
        text += QStringLiteral("%1 arrow\n").arg(directionName(arrow));
        bool seen = false;
        for (const SensorSummary& sensor : sensors) {
            if (sensor.arrow != arrow)
                continue;
            seen = true;
            // A negative field width pads "left sensor" and "right sensor" on the right to 12
            // characters, so both verdicts start in the same column.
            text += QStringLiteral("  %1  ").arg(sideName(sensor.side) + QStringLiteral(" sensor"), -12);
            bool found = false;
            for (const SensorFinding& finding : findings) {
                if (finding.arrow == arrow && finding.side == sensor.side &&
                    finding.kind != SensorFault::swapped) {
                    // A sensor with several findings lists each one; only the first follows the
                    // label on its line, so later ones are indented by 16 spaces to match.
                    text += (found ? QString(16, QLatin1Char(' ')) : QString()) + findingText(finding);
                    found = true;
                }
            }
            if (!found)
                text += healthyText(sensor);
        }
        // Swapped findings are skipped in the per-sensor loop and printed here, once per arrow,
        // after its sensors.
        for (const SensorFinding& finding : findings) {
            if (finding.arrow == arrow && finding.kind == SensorFault::swapped)
                text += QStringLiteral("  both sensors  ") + findingText(finding);
        }
        // seen stays false when no sensor of this arrow appears in health.sensors().
        if (!seen)
            text += QStringLiteral("  not in the recording\n");
    }
    // The total counts every finding, swapped ones included: three give "3 faults found."
    if (findings.empty())
        text += QStringLiteral("No fault found.\n");
    else
        text += QStringLiteral("%1 %2 found.\n")
                    .arg(findings.size())
                    .arg(findings.size() == 1 ? QStringLiteral("fault") : QStringLiteral("faults"));
    return text;
}

// The report on standard output, the same for a recording and a live check: the findings
// as a JSON array, or each sensor's verdict.
void printReport(const CommandContext& context, const Recording& recording,
                 const SensorHealth& health, const std::vector<SensorFinding>& findings) {
    // With --json only the findings are printed, with no heading and no healthy sensors; an empty
    // array means nothing was found.
    if (context.global.json) {
        QJsonArray array;
        for (const SensorFinding& finding : findings)
            array.append(findingJson(finding));
        Output::out(jsonLine(array));
    } else {
        Output::out(report(recording, health, findings));
    }
}

// Upper bound of --seconds, matching the help's 1 to 600.
constexpr int kMaxCheckSeconds = 600;

// Tests shorten the rest with VANTRELLE_CHECK_REST_MS (0 to 60000); nothing in the product
// sets it.
std::optional<std::chrono::milliseconds> restForTests() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VANTRELLE_CHECK_REST_MS", &ok);
    // An unset or unparsable variable, or one outside 0 to 60000 ms, is ignored, leaving the
    // PadCheckOptions default rest in place.
    if (!ok || ms < 0 || ms > 60000)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

QString wholeSeconds(qint64 ms) {
    // Rounds up, so a countdown never shows "0 s" while time remains: 1 ms gives "1 s", 1001 ms
    // gives "2 s".
    return QStringLiteral("%1 s").arg((ms + 999) / 1000);
}

// "left 2/1, down 0/0, up 4/3 done, right 1/0 (steps on each half)"
QString stepCounts(const PadCheck& check) {
    QStringList arrows;
    for (ArrowDirection arrow : kArrowDirections) {
        // "up 4/3 done": 4 steps on the left half, 3 on the right, and "done" once check.judged
        // reports that arrow.
        arrows << QStringLiteral("%1 %2/%3%4")
                      .arg(directionName(arrow))
                      .arg(check.stepsOn(arrow, SensorSide::left))
                      .arg(check.stepsOn(arrow, SensorSide::right))
                      .arg(check.judged(arrow) ? QStringLiteral(" done") : QString());
    }
    return arrows.join(QStringLiteral(", ")) + QStringLiteral(" (steps on each half)");
}

// What the player is asked for, and how far the check is: "Stand off the pad: 7 s", then
// the steps so far and "31 s left".
QString guideStatus(const PadCheck& check) {
    // During the rest, any pressed arrow replaces the countdown with the pressed arrows and how
    // many restarts have been used out of the allowed number.
    if (check.stage() == PadCheck::Stage::rest) {
        QStringList pressed;
        for (ArrowDirection arrow : kArrowDirections)
            if (check.isPressed(arrow))
                pressed << directionName(arrow);
        if (pressed.isEmpty())
            return QStringLiteral("Stand off the pad: ") + wholeSeconds(check.stageRemainingMs());
        return QStringLiteral("Stand off the pad: %1 pressed, the rest starts again once it is "
                              "free (%2 of %3 times)")
            .arg(pressed.join(QStringLiteral(", ")))
            .arg(check.restRestarts())
            .arg(check.options().restRestarts);
    }
    // Stages other than rest and steps have no status, only an empty string.
    if (check.stage() != PadCheck::Stage::steps)
        return {};
    // In the steps stage, the step counts are followed by the remaining time, rounded up to whole
    // seconds.
    return stepCounts(check) + QStringLiteral(" · ") + wholeSeconds(check.stageRemainingMs()) +
           QStringLiteral(" left");
}

// The stages' instructions on lines of their own, the status below them.
class CheckGuide {
public:
    // The status callback reads the check on each refresh, so the status line always shows the
    // current stage's state; notes are written as separate lines above it.
    explicit CheckGuide(const PadCheck& check)
        : m_check(check), m_status([&check] { return guideStatus(check); }) {
        // m_context is the receiver of both connections, and it is declared after m_status, so it
        // is destroyed first; both lambdas are disconnected before the rest of the guide goes
        // away.
        QObject::connect(&check, &PadCheck::stageChanged, &m_context, [this] { announce(); });
        QObject::connect(&check, &PadCheck::progressed, &m_context, [this] {
            // Someone whose step started the rest again is told at once.
            if (m_check.stage() == PadCheck::Stage::rest && m_check.restRestarts() != m_restarts) {
                m_restarts = m_check.restRestarts();
                m_status.refresh();
            }
        });
    }

private:
    void announce() {
        const PadCheck::Stage stage = m_check.stage();
        // A stageChanged that leaves the stage as last announced prints nothing, so notes are
        // never repeated.
        if (stage == m_announced)
            return;
        if (stage == PadCheck::Stage::steps) {
            if (m_check.restCutShort())
                m_status.note(QStringLiteral("The pad was not left alone for the whole rest: going "
                                             "on without it (the resting figures may be missing)"));
            m_status.note(QStringLiteral("Step on every arrow, across it: centre, both edges"));
        }
        // m_announced still holds the previous stage here, so this block runs once, just as the
        // steps stage ends.
        if (m_announced == PadCheck::Stage::steps) {
            // The steps as they ended, whenever the last status was shown.
            m_status.note(stepCounts(m_check));
            if (m_check.enoughSeen())
                m_status.note(QStringLiteral("Every arrow has had enough steps"));
        }
        // Updated only after the comparisons above, which need the old stage.
        m_announced = stage;
        m_status.refresh();
    }

    const PadCheck& m_check;
    StatusLine m_status;
    QObject m_context;
    // Starting from idle lets the first real stage be announced.
    PadCheck::Stage m_announced = PadCheck::Stage::idle;
    // The restart count last shown, compared on each progressed signal.
    int m_restarts = 0;
};

QCoro::Task<int> checkPad(StepboxDevicePtr pad, Check options, CommandContext context) {
    // Defaults come from PadCheckOptions; --seconds overrides the length of the steps stage, and
    // the test variable overrides the rest.
    PadCheckOptions checkOptions;
    if (options.seconds)
        checkOptions.steps = std::chrono::seconds(*options.seconds);
    if (const auto rest = restForTests())
        checkOptions.rest = *rest;
    PadCheck check(pad, QCoreApplication::applicationVersion(), checkOptions);
    StopSignal* stop = context.stop;
    // guard is the context of the stop connection, and it is declared after check, so it is
    // destroyed first; the lambda holding a reference to check is cut before check goes.
    QObject guard;
    if (stop)
        QObject::connect(stop, &StopSignal::stopRequested, &guard, [&check] { check.cancel(); });
    {
        const CheckGuide guide(check);
        check.start();
        // A stop requested before this point emitted no signal this connection could catch, so it
        // is checked once after start.
        if (stop && stop->requested())
            check.cancel();
        // The check may already have ended during start or cancel; waiting for finished then would
        // wait for a signal already emitted.
        if (!check.hasEnded())
            co_await qCoro(&check, &PadCheck::finished);
    }
    // A cancelled check still reports what it gathered, after this line on standard error.
    if (check.cancelled())
        Output::err(QStringLiteral("Stopped before the end: what was seen so far\n"));

    const RecordingPtr recording = check.recording();
    const std::vector<SensorFinding> findings = check.findings();
    // No report when no reading was taken, for example after an immediate stop or failure.
    if (recording && !recording->readings.empty())
        printReport(context, *recording, check.health(), findings);
    // A failed check prints its partial report first, then ends with kExitFailure and the
    // failure's text.
    if (check.stage() == PadCheck::Stage::failed)
        throw CommandFailure(QStringLiteral("the check ended early: %1").arg(check.failure()),
                             kExitFailure);
    // Cancelled checks also land here, so what was seen before the stop decides the exit code.
    co_return findings.empty() ? kExitSuccess : kExitFindings;
}

} // namespace

const CommandHelp& Check::help() {
    static const CommandHelp help{
        QStringLiteral("check"),
        QStringLiteral("check DEVICE [--seconds N] | --recording FILE"),
        QStringLiteral("Check the pad's eight force sensors, live or in a recording"),
        QStringLiteral(
            "Names a sensor that is dead, stuck, noisy, drifting, weak, wired the wrong\n"
            "way round or losing contact, with the figures that show it and what to\n"
            "do; every other sensor is shown OK with its figures. --json prints the\n"
            "findings as an array.\n"
            "A live check guides the player on standard error: stand off the pad for\n"
            "10 s (a press starts the rest again), then step on every arrow, across it\n"
            "(centre, both edges) until every arrow has had enough or N seconds have\n"
            "passed; Ctrl-C ends it early with the report of what was seen.\n"
            "  --seconds N      the steps' time at most (1 to 600, default 40)\n"
            "  --recording FILE check a recording made with 'record' instead\n"
            "Exit code 0: nothing found; 3: a fault found; 1: the pad went away or the\n"
            "file could not be read."),
        {{QStringLiteral("--seconds"), true}, {QStringLiteral("--recording"), true}}};
    return help;
}

Parsed<Check> Check::parse(const CommandArguments& arguments) {
    // --recording takes no positional DEVICE; a live check takes exactly one.
    const bool fromRecording = arguments.has(QStringLiteral("--recording"));
    if (arguments.positional().size() != (fromRecording ? 0 : 1))
        return arguments.wrongCount();
    Check options;
    if (fromRecording) {
        // --seconds together with --recording is refused instead of being silently ignored.
        if (arguments.has(QStringLiteral("--seconds")))
            return arguments.usageError(QStringLiteral(
                "--seconds is the length of a live check; a recording is read whole"));
        options.recording = arguments.value(QStringLiteral("--recording"));
        return options;
    }
    options.device = arguments.positional()[0];
    // parseSecondsOption gives either an ImmediateExit, passed on as is, or an optional count that
    // is empty when --seconds is absent.
    const Parsed<std::optional<int>> seconds = parseSecondsOption(arguments, kMaxCheckSeconds);
    if (const auto* refused = std::get_if<ImmediateExit>(&seconds))
        return *refused;
    options.seconds = std::get<std::optional<int>>(seconds);
    return options;
}

QCoro::Task<int> Check::run(Check options, CommandContext context) {
    // parse requires DEVICE for every live check, so an empty device means --recording was given.
    if (!options.device.isEmpty()) {
        // Bound first: GCC 12 can destroy a temporary inside a co_await expression twice.
        const QCoro::Task<int> live = onStepbox(std::move(options), context, &checkPad);
        co_return co_await live;
    }
    const Recording recording = readRecordingOrFail(options.recording);
    // All readings go in at once, then the same printReport as the live check produces the report.
    SensorHealth health = SensorHealth::forRecording(recording.header);
    health.add(recording.readings);
    const std::vector<SensorFinding> findings = health.findings();
    printReport(context, recording, health, findings);
    co_return findings.empty() ? kExitSuccess : kExitFindings;
}

} // namespace vantrelle::cli::commands
