/*
 * Implements the recording command, which reads a recording file through readRecordingOrFail and
 * prints a summary of its header and readings. For each arrow named in the header, it walks all
 * the readings, counting that arrow's readings and pressed ones and keeping the peak force. It
 * then adds the overall count, the rate and any early-end reason. Header strings are
 * control-escaped in the text form but given unescaped in the JSON.
 */
#include "commands/recording.h"

#include "command_support.h"

#include <QLocale>

namespace vantrelle::cli::commands {

using namespace devices;

const CommandHelp& Recording::help() {
    static const CommandHelp help{
        QStringLiteral("recording"),
        QStringLiteral("recording FILE"),
        QStringLiteral("Check a recording file and show what it holds"),
        QStringLiteral("Reads the whole file as the console does: a file that is broken or cut\n"
                       "short is refused with the line and the reason (exit code 1)."),
        {}};
    return help;
}

Parsed<Recording> Recording::parse(const CommandArguments& arguments) {
    if (arguments.positional().size() != 1)
        return arguments.wrongCount();
    return Recording{arguments.positional()[0]};
}

QCoro::Task<int> Recording::run(Recording options, CommandContext context) {
    const devices::Recording recording = readRecordingOrFail(options.file);
    const RecordingHeader& header = recording.header;
    const double seconds = recording.durationUs / 1e6;
    QJsonArray arrows;
    QStringList arrowLines;
    // The readings are walked once per arrow, so the work grows with arrows times readings. An
    // arrow in the header with no readings shows zeros.
    for (ArrowDirection arrow : header.arrows) {
        qint64 readings = 0;
        qint64 pressed = 0;
        // The peak starts at 0, so it stays 0 when no reading's force is above zero.
        float peak = 0;
        recording.readings.forEach([&](const RecordedReading& reading) {
            if (reading.direction() != arrow)
                return;
            ++readings;
            pressed += reading.pressed ? 1 : 0;
            if (reading.force > peak)
                peak = reading.force;
        });
        arrows.append(QJsonObject{{QStringLiteral("arrow"), directionName(arrow)},
                                  {QStringLiteral("readings"), readings},
                                  {QStringLiteral("pressedReadings"), pressed},
                                  {QStringLiteral("peakForce"), peak},
                                  {QStringLiteral("hasCurve"), header.curve(arrow) != nullptr}});
        // The name is left-aligned in a field of six characters, e.g. "  up     1000 readings, 12
        // pressed, peak force 0.850".
        arrowLines << QStringLiteral("  %1 %2 readings, %3 pressed, peak force %4\n")
                          .arg(directionName(arrow), -6)
                          .arg(readings)
                          .arg(pressed)
                          .arg(QLocale::c().toString(peak, 'f', 3));
    }
    // A duration of zero seconds gives a rate of 0 instead of a division by zero.
    const double rate = seconds > 0 ? recording.readings.size() / seconds : 0;
    QString text =
        QStringLiteral("Stepbox %1 (%2), firmware %3, recorded %4 by %5\n")
            .arg(header.pad.serialNumber)
            .arg(escapeControls(header.pad.alias.value_or(QStringLiteral("no alias"))),
                 escapeControls(header.pad.firmware),
                 header.started.toString(Qt::ISODateWithMs), escapeControls(header.consoleVersion));
    text += QStringLiteral("%1 readings over %2 s (%3 a second)\n")
                .arg(recording.readings.size())
                .arg(QLocale::c().toString(seconds, 'f', 1))
                .arg(qRound(rate));
    text += arrowLines.join(QString());
    if (recording.end.endedEarly)
        text += QStringLiteral("ended early: %1\n").arg(escapeControls(recording.end.reason));
    // The serial is widened to qint64 for the JSON value, and a missing alias becomes JSON null
    // rather than the "no alias" text.
    print(context, text,
          QJsonObject{{QStringLiteral("serialNumber"), static_cast<qint64>(header.pad.serialNumber)},
                      {QStringLiteral("alias"), header.pad.alias ? QJsonValue(*header.pad.alias)
                                                                 : QJsonValue()},
                      {QStringLiteral("firmware"), header.pad.firmware},
                      {QStringLiteral("started"), header.started.toString(Qt::ISODateWithMs)},
                      {QStringLiteral("readings"), static_cast<qint64>(recording.readings.size())},
                      {QStringLiteral("durationUs"), recording.durationUs},
                      {QStringLiteral("readingsPerSecond"), rate},
                      {QStringLiteral("arrows"), arrows},
                      {QStringLiteral("endedEarly"), recording.end.endedEarly},
                      {QStringLiteral("reason"), recording.end.reason}});
    co_return kExitSuccess;
}

} // namespace vantrelle::cli::commands
