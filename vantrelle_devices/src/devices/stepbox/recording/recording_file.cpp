#include "devices/stepbox/recording/recording_file.h"

#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/regular_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cmath>
#include <limits>

namespace vantrelle::devices {

namespace {

// A reading's line is under 90 bytes; the header with four full curves and a long alias
// under 4 KiB. Anything longer is not a line of ours.
constexpr qsizetype kMaxHeaderLineBytes = 64 * 1024;
// A reading line over 256 bytes is refused before it is parsed; the header bound applies to every
// line while the bytes are split.
constexpr qsizetype kMaxReadingLineBytes = 256;
// Writing flushes once its buffer reaches 1 MiB, and reading takes 1 MiB blocks.
constexpr qsizetype kWriteBufferBytes = 1 << 20;
constexpr qsizetype kReadBlockBytes = 1 << 20;

// The header's columns list must equal these seven names in this order, which is also the order of
// the values on each reading line.
const QString kColumns[] = {QStringLiteral("t_us"),     QStringLiteral("arrow"),
                            QStringLiteral("pressed"),  QStringLiteral("position"),
                            QStringLiteral("force"),    QStringLiteral("leftSensor"),
                            QStringLiteral("rightSensor")};

// An exact match against directionName for each of the four directions; anything else is nullopt.
std::optional<ArrowDirection> directionNamed(QAnyStringView name) {
    for (ArrowDirection direction : kArrowDirections) {
        if (directionName(direction) == name)
            return direction;
    }
    return std::nullopt;
}

void appendFloat(QByteArray& out, float value) {
    // JSON has no NaN or infinity, so those are written as null, and the parser reads null back as
    // NaN.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char text[32];
    // 32 bytes hold the shortest form of any float, so end always marks the written text.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, end - text);
}

void appendInteger(QByteArray& out, qint64 value) {
    // 24 bytes hold any qint64 in decimal, sign included, which takes at most 20 characters.
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, end - text);
}

// A curve's values are the pad's 32-bit floats: written in their shortest form ("0.4", not
// "0.4000000059604645"), and read back through a float, which gives the same value.
double shortestForm(double value) {
    char text[32];
    // Example: 0.4 becomes the float 0.4000000059604645, prints shortest as "0.4" and parses back
    // to the double 0.4. If from_chars fails, the value is kept as given.
    const auto [end, error] = std::to_chars(text, text + sizeof text, static_cast<float>(value));
    double shortest = value;
    std::from_chars(text, end, shortest);
    return shortest;
}

double asPadFloat(double value) {
    // Rounds a double read from JSON to the pad's float precision, so a value written by
    // shortestForm reads back as the float it came from.
    return static_cast<double>(static_cast<float>(value));
}

QJsonObject curveObject(const ArrowThresholdCurve& curve) {
    QJsonArray points;
    for (const ArrowThresholdCurvePoint& point : curve.points)
        points.append(QJsonArray{shortestForm(point.position()), shortestForm(point.force())});
    // Points are written as [position, force] pairs, in the curve's order.
    return QJsonObject{{QStringLiteral("bottomHysteresis"), shortestForm(curve.bottomHysteresis)},
                       {QStringLiteral("topHysteresis"), shortestForm(curve.topHysteresis)},
                       {QStringLiteral("points"), points}};
}

[[noreturn]] void refuse(qint64 line, QString reason) {
    throw RecordingFileError(line, std::move(reason));
}

// Reads one reading's line: [t_us,"arrow",pressed,position,force,left,right], nothing
// else, no spaces but around the values' commas.
class ReadingLineParser {
public:
    // Parses the bytes in place, so the text must outlive the parser.
    ReadingLineParser(QByteArrayView text, qint64 line) : m_at(text.data()), m_end(text.data() + text.size()), m_line(line) {}

    RecordedReading parse() {
        RecordedReading reading;
        expect('[');
        // The fields come in kColumns' order, each followed by its separator; t_us may be anything
        // from 0 up to qint64's maximum.
        reading.timeUs = integer(0, std::numeric_limits<qint64>::max(), "t_us");
        expect(',');
        reading.arrow = static_cast<quint8>(arrow());
        expect(',');
        // Only 0 and 1 are accepted for pressed.
        reading.pressed = integer(0, 1, "pressed") == 1;
        expect(',');
        reading.position = number("position");
        expect(',');
        reading.force = number("force");
        expect(',');
        reading.leftSensor = static_cast<quint16>(integer(0, 65535, "leftSensor"));
        expect(',');
        reading.rightSensor = static_cast<quint16>(integer(0, 65535, "rightSensor"));
        expect(']');
        // Spaces, tabs or a CR after ']' are allowed, but nothing else.
        skipSpaces();
        if (m_at != m_end)
            fail(QStringLiteral("unexpected text after the reading"));
        return reading;
    }

private:
    [[noreturn]] void fail(const QString& reason) const { refuse(m_line, reason); }

    void skipSpaces() {
        // Newlines are not skipped, because lines arrive already split.
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\r'))
            ++m_at;
    }

    void expect(char c) {
        skipSpaces();
        if (m_at == m_end || *m_at != c)
            fail(QStringLiteral("expected '%1' in a reading").arg(QLatin1Char(c)));
        ++m_at;
    }

    qint64 integer(qint64 min, qint64 max, const char* what) {
        skipSpaces();
        qint64 value = 0;
        // from_chars refuses a leading '+', and an out-of-range number comes back as an error,
        // which refuses the line. A value like 12.5 parses as 12 and leaves ".5", which then fails
        // the next expect(',').
        const auto [next, error] = std::from_chars(m_at, m_end, value);
        if (error != std::errc() || value < min || value > max)
            fail(QStringLiteral("%1 is not a whole number from %2 to %3")
                     .arg(QLatin1String(what)).arg(min).arg(max));
        m_at = next;
        return value;
    }

    float number(const char* what) {
        skipSpaces();
        // null reads back as NaN, matching what appendFloat writes for a value that is not finite.
        if (m_end - m_at >= 4 && QByteArrayView(m_at, 4) == "null") {
            m_at += 4;
            return std::numeric_limits<float>::quiet_NaN();
        }
        float value = 0;
        // from_chars would also take "inf" and "nan", which JSON has not.
        if (m_at == m_end || !(*m_at == '-' || (*m_at >= '0' && *m_at <= '9')))
            fail(QStringLiteral("%1 is not a number").arg(QLatin1String(what)));
        const auto [next, error] = std::from_chars(m_at, m_end, value);
        // Text that overflows a float, such as 1e40, is refused as well.
        if (error != std::errc() || !std::isfinite(value))
            fail(QStringLiteral("%1 is not a number a pad sends").arg(QLatin1String(what)));
        m_at = next;
        return value;
    }

    ArrowDirection arrow() {
        expect('"');
        const char* start = m_at;
        // Reads up to the closing quote, with no escapes; a missing quote runs to the end, and the
        // name check or the final expect('"') refuses the line.
        while (m_at != m_end && *m_at != '"')
            ++m_at;
        const auto name = QLatin1String(start, m_at - start);
        const auto direction = directionNamed(name);
        if (!direction)
            fail(QStringLiteral("the arrow is not left, down, up or right"));
        expect('"');
        return *direction;
    }

    const char* m_at;
    const char* m_end;
    qint64 m_line;
};

double finiteNumber(const QJsonValue& value, qint64 line, const QString& what) {
    // The value is rounded to float before the finiteness test, so 1e300, finite as a double, is
    // refused because it overflows a float.
    if (!value.isDouble() || !std::isfinite(asPadFloat(value.toDouble())))
        refuse(line, QStringLiteral("%1 is not a number").arg(what));
    return asPadFloat(value.toDouble());
}

ArrowThresholdCurve curveFrom(const QJsonValue& value, qint64 line, const QString& arrow) {
    const QJsonObject object = value.toObject();
    const QString where = QStringLiteral("the %1 curve").arg(arrow);
    // A value that is not an object gives an empty object, so both cases end in the same refusal.
    if (!value.isObject() || !object.value(QStringLiteral("points")).isArray())
        refuse(line, where + QStringLiteral(" has no points"));
    ArrowThresholdCurve curve;
    curve.bottomHysteresis =
        finiteNumber(object.value(QStringLiteral("bottomHysteresis")), line, where + QStringLiteral("'s bottom hysteresis"));
    curve.topHysteresis =
        finiteNumber(object.value(QStringLiteral("topHysteresis")), line, where + QStringLiteral("'s top hysteresis"));
    const QJsonArray points = object.value(QStringLiteral("points")).toArray();
    // The point count is checked before any point is built.
    if (points.size() > kMaxCurvePoints)
        refuse(line, where + QStringLiteral(" has more than %1 points").arg(kMaxCurvePoints));
    for (const QJsonValue& entry : points) {
        const QJsonArray pair = entry.toArray();
        if (!entry.isArray() || pair.size() != 2)
            refuse(line, where + QStringLiteral(" has a point that is not [position, force]"));
        const double position = finiteNumber(pair[0], line, where + QStringLiteral("'s position"));
        const double force = finiteNumber(pair[1], line, where + QStringLiteral("'s force"));
        try {
            // The point's constructor throws ArgumentError for values it rejects, and that is
            // turned into an error for this line.
            curve.points.emplace_back(position, force);
        } catch (const ArgumentError&) {
            refuse(line, where + QStringLiteral(" has a point out of the panel's range"));
        }
    }
    return curve;
}

QJsonObject jsonObjectLine(QByteArrayView text, qint64 line, const QString& what) {
    QJsonParseError error;
    // A JSON syntax error is refused, and so is a valid array or scalar.
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        refuse(line, QStringLiteral("%1 is not a JSON object").arg(what));
    return document.object();
}

RecordingHeader headerFrom(QByteArrayView text) {
    constexpr qint64 line = 1;
    const QJsonObject object = jsonObjectLine(text, line, QStringLiteral("the header"));
    if (object.value(QStringLiteral("format")).toString() != QLatin1String(kRecordingFormatName))
        refuse(line, QStringLiteral("this is not a Vantrelle recording"));
    const QJsonValue version = object.value(QStringLiteral("version"));
    // The version must be a number exactly equal to kRecordingFormatVersion; no other version is
    // read.
    if (!version.isDouble() || version.toDouble() != kRecordingFormatVersion)
        refuse(line, QStringLiteral("the recording's format version %1 is not one this program reads (%2)")
                         .arg(version.toVariant().toString())
                         .arg(kRecordingFormatVersion));

    RecordingHeader header;
    header.consoleVersion = object.value(QStringLiteral("console")).toString();
    // The time must be ISO with milliseconds; it is then stored in UTC, whatever offset it
    // carried.
    header.started = QDateTime::fromString(object.value(QStringLiteral("started")).toString(),
                                           Qt::ISODateWithMs);
    if (!header.started.isValid())
        refuse(line, QStringLiteral("the start time is not a date and time"));
    header.started = header.started.toUTC();

    const QJsonObject pad = object.value(QStringLiteral("pad")).toObject();
    header.pad.model = pad.value(QStringLiteral("model")).toString();
    // A missing serial reads as -1 and is refused. The serial must be a whole number from 0 to
    // 0xFFFFFFFF, so 12.5 or 4294967296 fail.
    const double serial = pad.value(QStringLiteral("serial")).toDouble(-1);
    if (!(serial >= 0 && serial <= 0xFFFFFFFF) || serial != std::floor(serial))
        refuse(line, QStringLiteral("the pad's serial number is missing or out of range"));
    header.pad.serialNumber = static_cast<quint32>(serial);
    header.pad.firmware = pad.value(QStringLiteral("firmware")).toString();
    const QJsonValue alias = pad.value(QStringLiteral("alias"));
    // A null, missing or non-string alias leaves the alias empty.
    if (alias.isString())
        header.pad.alias = alias.toString();

    // A missing or non-array value reads as an empty list and is refused below; each name must be
    // known and listed only once.
    const QJsonArray arrows = object.value(QStringLiteral("arrows")).toArray();
    for (const QJsonValue& name : arrows) {
        const auto direction = directionNamed(name.toString());
        if (!direction)
            refuse(line, QStringLiteral("the arrows are not among left, down, up and right"));
        for (ArrowDirection seen : header.arrows) {
            if (seen == *direction)
                refuse(line, QStringLiteral("the arrow %1 is listed twice").arg(directionName(seen)));
        }
        header.arrows.push_back(*direction);
    }
    if (header.arrows.empty())
        refuse(line, QStringLiteral("the recording names no arrow"));

    const QJsonObject curves = object.value(QStringLiteral("curves")).toObject();
    for (ArrowDirection direction : header.arrows) {
        // Curves are looked up only for listed arrows, and curves for other arrows are ignored. A
        // missing or null curve is allowed: it stands for an arrow whose curve could not be read.
        const QJsonValue curve = curves.value(directionName(direction));
        if (!curve.isUndefined() && !curve.isNull())
            header.curves.emplace_back(direction, curveFrom(curve, line, directionName(direction)));
    }

    const QJsonArray columns = object.value(QStringLiteral("columns")).toArray();
    // Column names are compared one by one only once the counts agree.
    bool columnsMatch = columns.size() == static_cast<qsizetype>(std::size(kColumns));
    for (qsizetype i = 0; columnsMatch && i < columns.size(); ++i)
        columnsMatch = columns[i].toString() == kColumns[i];
    if (!columnsMatch)
        refuse(line, QStringLiteral("the columns are not the ones of this format version"));
    return header;
}

// Takes a recording file one line at a time.
class RecordingParser {
public:
    void take(QByteArrayView text) {
        ++m_line;
        // Any line after the end line, even a blank one, makes the file invalid.
        if (m_ended)
            refuse(m_line, QStringLiteral("there is more after the recording's end line"));
        if (m_line == 1) {
            m_recording.header = headerFrom(text);
            return;
        }
        const qsizetype first = firstNonSpace(text);
        // The end line is told apart from readings by its first non-blank character being '{'.
        if (first < text.size() && text[first] == '{') {
            finishWith(text);
            return;
        }
        if (text.size() > kMaxReadingLineBytes)
            refuse(m_line, QStringLiteral("the line is too long for a reading"));
        // Checked before parsing, so reading number kMaxReadings + 1 is refused.
        if (m_recording.readings.size() >= Recording::kMaxReadings)
            refuse(m_line, QStringLiteral("the recording holds more than %1 readings")
                               .arg(Recording::kMaxReadings));
        const RecordedReading reading = ReadingLineParser(text, m_line).parse();
        // Equal times are allowed; only a time that goes back is refused.
        if (!m_recording.readings.empty() && reading.timeUs < m_recording.readings.back().timeUs)
            refuse(m_line, QStringLiteral("the reading's time goes back"));
        bool listed = false;
        for (ArrowDirection arrow : m_recording.header.arrows)
            listed = listed || arrow == reading.direction();
        if (!listed)
            refuse(m_line, QStringLiteral("the reading is of an arrow the header does not list"));
        m_recording.readings.append(reading);
    }

    Recording finish() {
        if (m_line == 0)
            refuse(0, QStringLiteral("the file is empty"));
        if (!m_ended)
            refuse(m_line + 1, QStringLiteral("the file ends before the recording's end line: it was cut short"));
        return std::move(m_recording);
    }

    qint64 line() const { return m_line; }

private:
    static qsizetype firstNonSpace(QByteArrayView text) {
        qsizetype i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        return i;
    }

    void finishWith(QByteArrayView text) {
        const QJsonObject object = jsonObjectLine(text, m_line, QStringLiteral("the end line"));
        const QJsonObject end = object.value(QStringLiteral("end")).toObject();
        // An object with no "end" object, or with an empty one, is not an end line.
        if (end.isEmpty())
            refuse(m_line, QStringLiteral("a line is neither a reading nor the end line"));
        const QJsonValue count = end.value(QStringLiteral("readings"));
        // The count must match the parsed readings exactly; a missing count fails the isDouble
        // test.
        if (!count.isDouble() || count.toDouble() != static_cast<double>(m_recording.readings.size()))
            refuse(m_line, QStringLiteral("the end line counts %1 readings where the file holds %2")
                               .arg(count.toVariant().toString())
                               .arg(m_recording.readings.size()));
        const double duration = end.value(QStringLiteral("durationUs")).toDouble(-1);
        const qint64 lastTime = m_recording.readings.empty() ? 0 : m_recording.readings.back().timeUs;
        // The duration must be at least the last reading's time and below 9e15, which is under
        // 2^53, so it converts to qint64 exactly.
        if (!(duration >= static_cast<double>(lastTime) && duration < 9.0e15))
            refuse(m_line, QStringLiteral("the duration is missing or shorter than the readings"));
        m_recording.durationUs = static_cast<qint64>(duration);
        m_recording.end.endedEarly = end.value(QStringLiteral("endedEarly")).toBool();
        m_recording.end.reason = end.value(QStringLiteral("reason")).toString();
        const QJsonValue stages = end.value(QStringLiteral("stages"));
        // Stages are optional, because recordingEndLine leaves them out for free play.
        if (!stages.isUndefined())
            m_recording.stages = stagesFrom(stages);
        m_ended = true;
    }

    std::vector<StageMark> stagesFrom(const QJsonValue& value) const {
        if (!value.isArray())
            refuse(m_line, QStringLiteral("the stages are not a list"));
        std::vector<StageMark> marks;
        for (const QJsonValue& entry : value.toArray()) {
            const QJsonObject object = entry.toObject();
            const auto stage = stageNamed(object.value(QStringLiteral("stage")).toString());
            // An entry that is not an object gives an empty object, so its stage name is missing
            // and it is refused.
            if (!entry.isObject() || !stage)
                refuse(m_line, QStringLiteral("a stage is not one of play, idle, steps, "
                                              "neighbours, hold and setAside"));
            StageMark mark{0, *stage, std::nullopt};
            const double time = object.value(QStringLiteral("t_us")).toDouble(-1);
            // Each mark must be a whole number of microseconds within [0, durationUs], which
            // finishWith has already set, and must not come before the previous mark.
            if (!(time >= 0 && time <= static_cast<double>(m_recording.durationUs)) ||
                time != std::floor(time))
                refuse(m_line, QStringLiteral("the %1 stage starts outside the recording")
                                   .arg(stageName(*stage)));
            mark.timeUs = static_cast<qint64>(time);
            if (!marks.empty() && mark.timeUs < marks.back().timeUs)
                refuse(m_line, QStringLiteral("the stages are not in time order"));
            // Arrow stages must name an arrow listed in the header; other stages ignore any arrow
            // in the file and keep none.
            if (stageHasArrow(*stage)) {
                const auto arrow = directionNamed(object.value(QStringLiteral("arrow")).toString());
                bool listed = false;
                for (ArrowDirection recorded : m_recording.header.arrows)
                    listed = listed || (arrow && recorded == *arrow);
                if (!listed)
                    refuse(m_line, QStringLiteral("the %1 stage names no arrow of the recording")
                                       .arg(stageName(*stage)));
                mark.arrow = arrow;
            }
            marks.push_back(mark);
        }
        return marks;
    }

    Recording m_recording;
    qint64 m_line = 0;
    bool m_ended = false;
};

QByteArrayView withoutLineEnd(QByteArrayView line) {
    // Removes one LF and then one CR, so both LF and CRLF endings work, while a CR inside the line
    // stays.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

// Only a positive line number is prefixed to the message; m_reason keeps the bare text.
RecordingFileError::RecordingFileError(qint64 line, QString reason)
    : RecoverableError(QStringLiteral("RecordingFileError"),
                       line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(reason) : reason),
      m_line(line), m_reason(std::move(reason)) {}

QString suggestedRecordingFileName(const RecordingHeader& header) {
    // Example: serial 1234 gives "stepbox-1234-<local date>-<local time>.jsonl". The name uses
    // local time, while the header stores UTC.
    return QStringLiteral("stepbox-%1-%2.jsonl")
        .arg(header.pad.serialNumber)
        .arg(header.started.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QByteArray recordingHeaderLine(const RecordingHeader& header) {
    QJsonArray arrows;
    for (ArrowDirection arrow : header.arrows)
        arrows.append(directionName(arrow));
    QJsonObject curves;
    for (const auto& [arrow, curve] : header.curves)
        curves.insert(directionName(arrow), curveObject(curve));
    QJsonArray columns;
    for (const QString& column : kColumns)
        columns.append(column);
    const QJsonObject pad{
        {QStringLiteral("model"), header.pad.model},
        {QStringLiteral("serial"), static_cast<qint64>(header.pad.serialNumber)},
        {QStringLiteral("firmware"), header.pad.firmware},
        {QStringLiteral("alias"), header.pad.alias ? QJsonValue(*header.pad.alias) : QJsonValue()}};
    const QJsonObject object{
        {QStringLiteral("format"), QLatin1String(kRecordingFormatName)},
        {QStringLiteral("version"), kRecordingFormatVersion},
        {QStringLiteral("console"), header.consoleVersion},
        {QStringLiteral("started"), header.started.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("pad"), pad},
        {QStringLiteral("arrows"), arrows},
        {QStringLiteral("curves"), curves},
        {QStringLiteral("columns"), columns}};
    // Compact JSON escapes every control character, so no alias breaks the line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Written by hand in kColumns' order, the shape ReadingLineParser expects.
void appendReadingLine(QByteArray& out, const RecordedReading& reading) {
    out.append('[');
    appendInteger(out, reading.timeUs);
    out.append(",\"");
    out.append(directionName(reading.direction()).toLatin1());
    out.append("\",");
    out.append(reading.pressed ? '1' : '0');
    out.append(',');
    appendFloat(out, reading.position);
    out.append(',');
    appendFloat(out, reading.force);
    out.append(',');
    appendInteger(out, reading.leftSensor);
    out.append(',');
    appendInteger(out, reading.rightSensor);
    out.append("]\n");
}

QByteArray recordingEndLine(const Recording& recording) {
    QJsonObject end{
        {QStringLiteral("readings"), static_cast<qint64>(recording.readings.size())},
        {QStringLiteral("durationUs"), recording.durationUs},
        {QStringLiteral("endedEarly"), recording.end.endedEarly},
        {QStringLiteral("reason"), recording.end.reason}};
    // Stages are left out for free play, and the reader accepts the missing key.
    if (!recording.stages.empty()) {
        QJsonArray stages;
        for (const StageMark& mark : recording.stages) {
            QJsonObject object{{QStringLiteral("t_us"), mark.timeUs},
                               {QStringLiteral("stage"), stageName(mark.stage)}};
            if (mark.arrow)
                object.insert(QStringLiteral("arrow"), directionName(*mark.arrow));
            stages.append(object);
        }
        end.insert(QStringLiteral("stages"), stages);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("end"), end}}).toJson(QJsonDocument::Compact) +
           '\n';
}

void writeRecordingFile(const Recording& recording, const QString& path) {
    FileReplacement file(path);
    // The header starts the buffer; the 128 extra bytes leave room for the reading line that
    // crosses the threshold, since a line stays under 90 bytes.
    QByteArray buffer = recordingHeaderLine(recording.header);
    buffer.reserve(kWriteBufferBytes + 128);
    recording.readings.forEach([&](const RecordedReading& reading) {
        appendReadingLine(buffer, reading);
        // Flushing at 1 MiB keeps memory bounded instead of building a file of millions of
        // readings at once.
        if (buffer.size() >= kWriteBufferBytes) {
            file.write(buffer);
            buffer.clear();
        }
    });
    buffer.append(recordingEndLine(recording));
    file.write(buffer);
    file.commit();
}

Recording parseRecording(QByteArrayView bytes) {
    RecordingParser parser;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', at);
        // A last line without '\n' is still taken, up to the end of the bytes.
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line = withoutLineEnd(bytes.sliced(at, end - at));
        // The bound is checked after line ends are stripped; parser.line() + 1 is the number of
        // the line being read.
        if (line.size() > kMaxHeaderLineBytes)
            refuse(parser.line() + 1, QStringLiteral("the line is too long"));
        parser.take(line);
        at = next;
    }
    return parser.finish();
}

Recording readRecordingFile(const QString& path) {
    OpenedRegularFile opened = openRegularFile(path);
    if (!opened.file)
        refuse(0, QStringLiteral("Cannot read %1: %2").arg(path, opened.problem));
    // The size is checked up front from the opened file, and again while reading in case the file
    // grows.
    if (opened.size > kMaxRecordingFileBytes)
        refuse(0, QStringLiteral("%1 is larger than any recording (%2 MiB at most)")
                      .arg(path)
                      .arg(kMaxRecordingFileBytes >> 20));
    // The file is unbuffered: read in blocks, not a line (or a byte) at a time.
    RecordingParser parser;
    QByteArray block(kReadBlockBytes, Qt::Uninitialized);
    QByteArray started; // a line whose end is in a later block
    qint64 total = 0;
    while (true) {
        const qint64 got = opened.file->read(block.data(), block.size());
        // A negative count, or zero with an error set, is a read failure; zero with no error is
        // the end of the file.
        if (got < 0 || (got == 0 && opened.file->error() != QFileDevice::NoError))
            refuse(parser.line() + 1,
                   QStringLiteral("Cannot read %1: %2").arg(path, opened.file->errorString()));
        if (got == 0)
            break;
        total += got;
        if (total > kMaxRecordingFileBytes)
            refuse(parser.line() + 1, QStringLiteral("the file grew beyond any recording's size while it was read"));
        const QByteArrayView data(block.constData(), got);
        for (qsizetype at = 0; at < data.size();) {
            const qsizetype end = data.indexOf('\n', at);
            const QByteArrayView piece = data.sliced(at, (end < 0 ? data.size() : end) - at);
            // started holds the part of the line from earlier blocks; the + 1 leaves room for a
            // trailing CR, which withoutLineEnd strips later.
            if (started.size() + piece.size() > kMaxHeaderLineBytes + 1)
                refuse(parser.line() + 1, QStringLiteral("the line is too long"));
            // With no newline in the rest of the block, the piece is kept and the next block is
            // read.
            if (end < 0) {
                started.append(piece);
                break;
            }
            // A line that lies wholly inside the block is parsed in place, without copying.
            if (started.isEmpty()) {
                parser.take(withoutLineEnd(piece));
            } else {
                started.append(piece);
                parser.take(withoutLineEnd(started));
                started.clear();
            }
            at = end + 1;
        }
    }
    // A last line without a newline is still parsed.
    if (!started.isEmpty())
        parser.take(withoutLineEnd(started));
    return parser.finish();
}

} // namespace vantrelle::devices
