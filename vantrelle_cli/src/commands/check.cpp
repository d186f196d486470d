#include "commands/check.h"

#include "command_support.h"
#include "devices/stepbox/health/sensor_health.h"

#include <QLocale>

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

QString figure(double value, int decimals) {
    return QLocale::c().toString(value, 'f', decimals);
}

QString seconds(qint64 us) {
    return figure(static_cast<double>(us) / 1e6, 1) + QStringLiteral(" s");
}

QJsonObject findingJson(const SensorFinding& finding) {
    QJsonArray figures;
    for (const HealthFigure& f : finding.figures)
        figures.append(QJsonObject{{QStringLiteral("name"), f.name},
                                   {QStringLiteral("value"), f.value},
                                   {QStringLiteral("unit"), f.unit}});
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
    const QString indent(16, QLatin1Char(' '));
    return QStringLiteral("%1  %2\n%3%4\n%3What to do: %5.\n%3(%6 to %7, %8 steps, %9 s at rest; "
                          "confidence %10)\n")
        .arg(faultName(finding.kind).toUpper(), finding.title, indent, finding.evidence,
             finding.advice, seconds(finding.fromUs), seconds(finding.toUs))
        .arg(finding.steps)
        .arg(figure(finding.idleSeconds, 0), figure(finding.confidence, 2));
}

// "OK  rests at 52, noise 2.1 counts, drifts 3 counts an hour, takes 50% of a foot in the
// middle; 31 steps, 12 s at rest"
QString healthyText(const SensorSummary& sensor) {
    QStringList figures;
    if (sensor.restingCounts)
        figures << QStringLiteral("rests at %1").arg(figure(*sensor.restingCounts, 0));
    if (sensor.noiseCounts)
        figures << QStringLiteral("noise %1 counts").arg(figure(*sensor.noiseCounts, 1));
    if (sensor.driftPerHour)
        figures << QStringLiteral("drifts %1 counts an hour").arg(figure(*sensor.driftPerHour, 0));
    if (sensor.shareAtMiddle)
        figures << QStringLiteral("takes %1% of a foot in the middle")
                       .arg(qRound(*sensor.shareAtMiddle * 100));
    // Heavy stomps reach the top now and then; more than that is worth a look.
    if (sensor.topShare >= 0.01)
        figures << QStringLiteral("at the top of its range %1% of the time")
                       .arg(figure(sensor.topShare * 100, 0));
    if (sensor.bottomShare >= 0.01)
        figures << QStringLiteral("at the bottom of its range %1% of the time")
                       .arg(figure(sensor.bottomShare * 100, 0));
    const QString seen = QStringLiteral("%1 steps, %2 s at rest")
                             .arg(sensor.steps)
                             .arg(figure(sensor.idleSeconds, 0));
    const QString verdict = sensor.enoughToJudge
                                ? QStringLiteral("OK")
                                : QStringLiteral("no fault seen, too little play to be sure");
    return verdict + QStringLiteral("  ") +
           (figures.isEmpty() ? seen : figures.join(QStringLiteral(", ")) + QStringLiteral("; ") + seen) +
           QLatin1Char('\n');
}

QString report(const Recording& recording, const SensorHealth& health,
               const std::vector<SensorFinding>& findings) {
    const RecordingHeader& header = recording.header;
    QString text = QStringLiteral("Stepbox %1 (%2), recorded %3: %4 readings over %5\n")
                       .arg(header.pad.serialNumber)
                       .arg(escapeControls(header.pad.alias.value_or(QStringLiteral("no alias"))),
                            header.started.toString(Qt::ISODateWithMs))
                       .arg(recording.readings.size())
                       .arg(seconds(recording.durationUs));
    const std::vector<SensorSummary> sensors = health.sensors();
    for (ArrowDirection arrow : kArrowDirections) {
        text += QStringLiteral("%1 arrow\n").arg(directionName(arrow));
        bool seen = false;
        for (const SensorSummary& sensor : sensors) {
            if (sensor.arrow != arrow)
                continue;
            seen = true;
            text += QStringLiteral("  %1  ").arg(sideName(sensor.side) + QStringLiteral(" sensor"), -12);
            bool found = false;
            for (const SensorFinding& finding : findings) {
                if (finding.arrow == arrow && finding.side == sensor.side &&
                    finding.kind != SensorFault::swapped) {
                    text += (found ? QString(16, QLatin1Char(' ')) : QString()) + findingText(finding);
                    found = true;
                }
            }
            if (!found)
                text += healthyText(sensor);
        }
        for (const SensorFinding& finding : findings) {
            if (finding.arrow == arrow && finding.kind == SensorFault::swapped)
                text += QStringLiteral("  both sensors  ") + findingText(finding);
        }
        if (!seen)
            text += QStringLiteral("  not in the recording\n");
    }
    if (findings.empty())
        text += QStringLiteral("No fault found.\n");
    else
        text += QStringLiteral("%1 %2 found.\n")
                    .arg(findings.size())
                    .arg(findings.size() == 1 ? QStringLiteral("fault") : QStringLiteral("faults"));
    return text;
}

} // namespace

const CommandHelp& Check::help() {
    static const CommandHelp help{
        QStringLiteral("check"),
        QStringLiteral("check --recording FILE"),
        QStringLiteral("Check the pad's eight force sensors in a recording"),
        QStringLiteral("Names a sensor that is dead, stuck, noisy, drifting, weak, wired the wrong\n"
                       "way round or losing contact, with the figures that show it and what to\n"
                       "do; every other sensor is shown OK with its figures. --json prints the\n"
                       "findings as an array. Exit code 0: nothing found; 3: a fault found;\n"
                       "1: the file could not be read."),
        {{QStringLiteral("--recording"), true}}};
    return help;
}

Parsed<Check> Check::parse(const CommandArguments& arguments) {
    if (!arguments.positional().isEmpty() || !arguments.has(QStringLiteral("--recording")))
        return arguments.wrongCount();
    return Check{arguments.value(QStringLiteral("--recording"))};
}

QCoro::Task<int> Check::run(Check options, CommandContext context) {
    const Recording recording = readRecordingOrFail(options.recording);
    SensorHealth health = SensorHealth::forRecording(recording.header);
    health.add(recording.readings);
    const std::vector<SensorFinding> findings = health.findings();
    if (context.global.json) {
        QJsonArray array;
        for (const SensorFinding& finding : findings)
            array.append(findingJson(finding));
        Output::out(jsonLine(array));
    } else {
        Output::out(report(recording, health, findings));
    }
    co_return findings.empty() ? kExitSuccess : kExitFindings;
}

} // namespace vantrelle::cli::commands
