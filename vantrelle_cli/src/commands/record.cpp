/*
 * Implements the record command, which runs a PadRecorder on the pad until it ends, writes the
 * recording to a file and prints a summary. parse builds a Record from the device word and the
 * --arrows, --seconds and --out options. recordOnPad connects the context's stop signal to the
 * recorder, shows a StatusLine while waiting for the ended signal, and then turns the end state
 * into the exit code.
 */
#include "commands/record.h"

#include "command_support.h"
#include "devices/stepbox/recording/pad_recorder.h"
#include "devices/stepbox/recording/recording_file.h"
#include "status_line.h"
#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/stop_signal.h"

#include <QCoreApplication>
#include <QLocale>
#include <qcoro/qcorosignal.h>

namespace vantrelle::cli::commands {

using namespace devices;

namespace {

// The upper bound for --seconds: 24 × 3600 = 86400, one day, as the help text states.
constexpr int kMaxSeconds = 24 * 3600;

QString elapsed(qint64 us) {
    // Converts microseconds to seconds with one decimal in the C locale, so the point never
    // becomes a comma: 12345678 µs gives "12.3 s".
    return QStringLiteral("%1 s").arg(QLocale::c().toString(us / 1e6, 'f', 1));
}

// "Recording 12.3 s · 4012 readings/s · 1.2 MiB", or nothing before the first reading.
QString recordingStatus(const PadRecorder& recorder) {
    if (!recorder.isRecording())
        return {};
    return QStringLiteral("Recording %1 · %2 readings/s · %3")
        .arg(elapsed(recorder.elapsedUs()))
        .arg(qRound(recorder.readingsPerSecond()))
        .arg(QLocale::c().formattedDataSize(recorder.fileBytes()));
}

QCoro::Task<int> recordOnPad(StepboxDevicePtr pad, Record options, CommandContext context) {
    RecorderOptions recorderOptions;
    recorderOptions.arrows = options.arrows;
    if (options.seconds)
        recorderOptions.length = std::chrono::seconds(*options.seconds);
    PadRecorder recorder(pad, QCoreApplication::applicationVersion(), recorderOptions);
    StopSignal* stop = context.stop;
    // guard owns the connection. It is destroyed before recorder, which is declared earlier, so
    // the lambda holding a reference to recorder is disconnected first.
    QObject guard;
    if (stop) {
        QObject::connect(stop, &StopSignal::stopRequested, &guard, [&recorder] { recorder.stop(); });
    }
    {
        // The StatusLine's lifetime ends with this block, before the file is written and the
        // summary printed.
        const StatusLine progress([&recorder] { return recordingStatus(recorder); });
        recorder.start();
        // A stop requested before the connection was made never reaches the lambda, so the flag is
        // checked once right after start.
        if (stop && stop->requested())
            recorder.stop();
        // The ended signal is awaited only when the recorder has not already ended, because a
        // signal emitted before the await would be missed and the wait would not return.
        if (!recorder.hasEnded())
            co_await qCoro(&recorder, &PadRecorder::ended);
    }
    const RecordingPtr recording = recorder.recording();
    const QString file = options.outFile.isEmpty() ? suggestedRecordingFileName(recording->header) : options.outFile;
    try {
        writeRecordingFile(*recording, file);
    } catch (const FileWriteException& error) {
        throw CommandFailure(error.message(), kExitFailure);
    }

    const double seconds = recording->durationUs / 1e6;
    // A recording of zero length gives a rate of 0 instead of a division by zero.
    const double rate = seconds > 0 ? recording->readings.size() / seconds : 0;
    QStringList arrowNames;
    QJsonArray arrowArray;
    for (ArrowDirection arrow : recording->header.arrows) {
        arrowNames << directionName(arrow);
        arrowArray.append(directionName(arrow));
    }
    // Example: arrows left,down,up,right over 10.0 s with 40120 readings print "recorded 10.0 s of
    // left,down,up,right: 40120 readings (4012 a second) to FILE".
    QString text = QStringLiteral("recorded %1 of %2: %3 readings (%4 a second) to %5\n")
                       .arg(elapsed(recording->durationUs), arrowNames.join(QLatin1Char(',')))
                       .arg(recording->readings.size())
                       .arg(qRound(rate))
                       .arg(file);
    if (recording->end.endedEarly)
        text += QStringLiteral("the recording ended early: %1\n").arg(recording->end.reason);
    print(context, text,
          QJsonObject{{QStringLiteral("file"), file},
                      {QStringLiteral("arrows"), arrowArray},
                      {QStringLiteral("readings"), static_cast<qint64>(recording->readings.size())},
                      {QStringLiteral("durationUs"), recording->durationUs},
                      {QStringLiteral("readingsPerSecond"), rate},
                      {QStringLiteral("endedEarly"), recording->end.endedEarly},
                      {QStringLiteral("reason"), recording->end.reason}});
    // A pad that went away mid-way: the file holds what was recorded, and the exit status
    // says that it is not the whole of what was asked.
    co_return recording->end.endedEarly ? kExitFailure : kExitSuccess;
}

} // namespace

const CommandHelp& Record::help() {
    static const CommandHelp help{
        QStringLiteral("record"),
        QStringLiteral("record DEVICE [--arrows ARROWS] [--seconds N] [--out FILE]"),
        QStringLiteral("Record arrow states as fast as the pad answers, into a recording file"),
        QStringLiteral(
            "Reads the arrows in turn, back to back, until N seconds are recorded or until\n"
            "interrupted (Ctrl-C, SIGTERM); the file then holds everything up to that moment.\n"
            "Progress goes to standard error; the summary (with --json, as JSON) to standard\n"
            "output. The file is JSON Lines, described in the README.\n"
            "  --arrows ARROWS  comma-separated, in reading order (default left,down,up,right)\n"
            "  --seconds N      stop after N seconds (1 to 86400)\n"
            "  --out FILE       where to write (default stepbox-SERIAL-DATE-TIME.jsonl here)"),
        {{QStringLiteral("--arrows"), true},
         {QStringLiteral("--seconds"), true},
         {QStringLiteral("--out"), true}}};
    return help;
}

Parsed<Record> Record::parse(const CommandArguments& arguments) {
    if (arguments.positional().size() != 1)
        return arguments.wrongCount();
    Record options;
    options.device = arguments.positional()[0];
    if (arguments.has(QStringLiteral("--arrows"))) {
        const QString text = arguments.value(QStringLiteral("--arrows"));
        // --arrows replaces the default of all four directions rather than adding to it.
        options.arrows.clear();
        for (const QString& name : text.split(QLatin1Char(','))) {
            const auto arrow = parseArrow(name.trimmed());
            if (!arrow)
                return arguments.usageError(
                    QStringLiteral("--arrows wants left, down, up or right, separated by commas, "
                                   "got \"%1\"")
                        .arg(text));
            // A direction given twice is refused, so the reading order names each arrow only once.
            if (std::find(options.arrows.begin(), options.arrows.end(), *arrow) !=
                options.arrows.end())
                return arguments.usageError(
                    QStringLiteral("--arrows names %1 twice").arg(directionName(*arrow)));
            options.arrows.push_back(*arrow);
        }
    }
    // parseSecondsOption yields either the optional count or an ImmediateExit, which is returned
    // unchanged.
    const Parsed<std::optional<int>> seconds = parseSecondsOption(arguments, kMaxSeconds);
    if (const auto* refused = std::get_if<ImmediateExit>(&seconds))
        return *refused;
    options.seconds = std::get<std::optional<int>>(seconds);
    if (arguments.has(QStringLiteral("--out"))) {
        options.outFile = arguments.value(QStringLiteral("--out"));
        // --out with an empty value is refused, since an empty outFile stands for the default
        // name.
        if (options.outFile.isEmpty())
            return arguments.usageError(QStringLiteral("--out wants a file name"));
    }
    return options;
}

QCoro::Task<int> Record::run(Record options, CommandContext context) {
    return onStepbox(std::move(options), std::move(context), &recordOnPad);
}

} // namespace vantrelle::cli::commands
