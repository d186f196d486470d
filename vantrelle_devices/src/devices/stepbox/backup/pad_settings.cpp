/*
 * Turns a pad's settings into indented JSON backups and back, reads settings files within a size
 * limit, reads a pad's identity, alias and curves over the device, and plans the point commands
 * that restore one curve. A backup runs readPadSettings, then toFileContents and
 * writePadSettingsFile. A restore runs readPadSettingsFileContents, then
 * padSettingsFromFileContents, then planCurveRestore against the pad's current curve. Every number
 * is written through wireReal, so a file shows the single-precision value the pad stores.
 */
#include "devices/stepbox/backup/pad_settings.h"

#include "devices/protocol_device.h"
#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/regular_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>


namespace vantrelle::devices {

// std::to_chars on a float writes the shortest decimal that reads back to that same float, and 64
// characters is ample for it; for example 0.38 widened from single precision becomes "0.38", not
// 0.3799999952316284.
QString formatReal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// When the text does not parse, the unrounded double is returned instead.
double wireReal(double value) {
    bool ok = false;
    const double shortest = formatReal(value).toDouble(&ok);
    return ok ? shortest : value;
}

// Both sides are narrowed to float before comparing, so 0.38 and 0.3799999952316284 count as the
// same value.
bool sameOnPad(double a, double b) {
    return static_cast<float>(a) == static_cast<float>(b);
}

// The result is the text between the first and second dot of the type's name, and it is empty when
// the name has no dot.
QString deviceTypeName(DeviceType type) {
    return toString(type).section(QLatin1Char('.'), 1);
}

QJsonObject toJson(const ArrowThresholdCurve& curve) {
    QJsonArray points;
    for (const ArrowThresholdCurvePoint& point : curve.points)
        points.append(QJsonObject{{QStringLiteral("position"), wireReal(point.position())},
                                  {QStringLiteral("force"), wireReal(point.force())}});
    return {
        {QStringLiteral("bottomHysteresis"), wireReal(curve.bottomHysteresis)},
        {QStringLiteral("topHysteresis"), wireReal(curve.topHysteresis)},
        {QStringLiteral("points"), points},
    };
}

// The curves are keyed by directionName in kArrowDirections order. An unread alias is written as
// JSON null. updateTo is written only when it is set. The serial number goes in as qint64, so
// every quint32 value fits in a JSON number.
QJsonObject toJson(const PadSettings& settings) {
    QJsonObject curves;
    for (ArrowDirection direction : kArrowDirections)
        curves.insert(directionName(direction), toJson(settings.curve(direction)));
    QJsonObject object{
        {QStringLiteral("formatVersion"), kPadSettingsFormatVersion},
        {QStringLiteral("deviceType"), settings.deviceType},
        {QStringLiteral("serialNumber"), static_cast<qint64>(settings.serialNumber)},
        {QStringLiteral("version"), settings.version},
        {QStringLiteral("alias"),
         settings.alias ? QJsonValue(*settings.alias) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("curves"), curves},
    };
    if (settings.updateTo)
        object.insert(QStringLiteral("updateTo"), *settings.updateTo);
    return object;
}

QByteArray toFileContents(const PadSettings& settings) {
    return QJsonDocument(toJson(settings)).toJson(QJsonDocument::Indented);
}

namespace {

// Marked noreturn, so callers need no return statement after a refusal.
[[noreturn]] void refuse(const QString& message) {
    throw PadSettingsFileError(message);
}

// A missing key yields an undefined value, which is refused like a string or any other non-number.
double numberAt(const QJsonObject& object, const QString& key, const QString& where) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        refuse(QStringLiteral("%1 has no number \"%2\"").arg(where, key));
    return value.toDouble();
}

// The checks run in this order: the curve is an object, both hysteresis values are present, points
// is a list holding 1 to kMaxCurvePoints entries, and then each point in turn. The first problem
// found throws, naming the arrow and the point index.
ArrowThresholdCurve curveFrom(const QJsonValue& value, const QString& arrow) {
    const QString where = QStringLiteral("the %1 curve").arg(arrow);
    if (!value.isObject())
        refuse(QStringLiteral("the file has no %1 curve").arg(arrow));
    const QJsonObject object = value.toObject();
    ArrowThresholdCurve curve;
    curve.bottomHysteresis = numberAt(object, QStringLiteral("bottomHysteresis"), where);
    curve.topHysteresis = numberAt(object, QStringLiteral("topHysteresis"), where);
    const QJsonValue points = object.value(QStringLiteral("points"));
    if (!points.isArray())
        refuse(where + QStringLiteral(" has no list \"points\""));
    const QJsonArray list = points.toArray();
    // What the pad would refuse half-way through a restore, after other curves changed.
    if (list.isEmpty())
        refuse(where + QStringLiteral(" has no points; the pad keeps at least one"));
    if (list.size() > kMaxCurvePoints)
        refuse(where + QStringLiteral(" has %1 points; the pad keeps at most %2")
                           .arg(list.size())
                           .arg(kMaxCurvePoints));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString pointWhere = QStringLiteral("point %1 of the %2 curve").arg(i).arg(arrow);
        if (!list[i].isObject())
            refuse(pointWhere + QStringLiteral(" is not an object"));
        const QJsonObject point = list[i].toObject();
        const double position = numberAt(point, QStringLiteral("position"), pointWhere);
        const double force = numberAt(point, QStringLiteral("force"), pointWhere);
        // The point's constructor may throw ArgumentError. It is rethrown as PadSettingsFileError,
        // so callers catch only one type.
        try {
            curve.points.emplace_back(position, force);
        } catch (const ArgumentError& error) {
            refuse(pointWhere + QStringLiteral(": ") + error.toString());
        }
        // The pad keeps a curve sorted by position; a file that is not would be restored
        // into something other than what it shows.
        if (i == 0)
            continue;
        // Here i is at least 1, so the point before it is already stored in curve.points.
        const double before = curve.points[static_cast<std::size_t>(i - 1)].position();
        if (position < before)
            refuse(pointWhere + QStringLiteral(" lies left of the point before it (%1 < %2)")
                                    .arg(formatReal(position), formatReal(before)));
        // Any point that reaches this check has position >= before, so this step only refuses
        // points that keptApartOnPad judges too close together.
        if (!keptApartOnPad(before, position))
            refuse(pointWhere + QStringLiteral(" lies %1 from the point before it; the pad keeps "
                                               "points at least %2 apart")
                                    .arg(formatReal(position - before), formatReal(kMinPointGap)));
    }
    return curve;
}

} // namespace

// The size measured at open is checked first, so an oversized file is refused without reading any
// of it.
QByteArray readPadSettingsFileContents(const QString& path) {
    const QString tooLarge = QStringLiteral("the file is larger than a settings file can be");
    const OpenedRegularFile opened = openRegularFile(path);
    if (!opened.file)
        throw PadSettingsFileUnreadable(opened.problem);
    if (opened.size > maxPadSettingsFileSize)
        throw PadSettingsFileUnreadable(tooLarge);
    // One byte past the limit tells a file that grew since it was measured.
    QByteArray contents = opened.file->read(maxPadSettingsFileSize + 1);
    if (opened.file->error() != QFileDevice::NoError)
        throw PadSettingsFileUnreadable(opened.file->errorString());
    if (contents.size() > maxPadSettingsFileSize)
        throw PadSettingsFileUnreadable(tooLarge);
    contents.squeeze(); // a listing keeps many of these: not a megabyte each
    return contents;
}

// Errors are checked in this order: JSON syntax (with its byte offset), a top-level object, the
// format version, the device type, and then the four curves.
PadSettings padSettingsFromFileContents(const QByteArray& contents) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(contents, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        refuse(QStringLiteral("not a settings file: ") + parseError.errorString() +
               QStringLiteral(" at byte %1").arg(parseError.offset));
    if (!document.isObject())
        refuse(QStringLiteral("not a settings file: no JSON object"));
    const QJsonObject object = document.object();

    // formatVersion must be a whole number of at least 1, so 0 and 1.5 are both "not a settings
    // file". A whole number above kPadSettingsFormatVersion, such as 2, is refused as a newer
    // format instead.
    const QJsonValue format = object.value(QStringLiteral("formatVersion"));
    if (!format.isDouble() || format.toDouble() != std::floor(format.toDouble()) ||
        format.toDouble() < 1)
        refuse(QStringLiteral("not a settings file: no \"formatVersion\""));
    if (format.toDouble() > kPadSettingsFormatVersion)
        refuse(QStringLiteral("the file has format version %1; this program reads up to "
                              "version %2")
                   .arg(format.toDouble())
                   .arg(kPadSettingsFormatVersion));

    PadSettings settings;
    const QJsonValue type = object.value(QStringLiteral("deviceType"));
    if (!type.isString())
        refuse(QStringLiteral("the file names no \"deviceType\""));
    settings.deviceType = type.toString();
    // A missing or non-numeric serial reads as -1 and leaves the default of 0, and so does a value
    // outside the quint32 range. A fractional value such as 12.7 is truncated to 12.
    const double serial = object.value(QStringLiteral("serialNumber")).toDouble(-1);
    if (serial >= 0 && serial <= std::numeric_limits<quint32>::max())
        settings.serialNumber = static_cast<quint32>(serial);
    // The identity fields are lenient: a missing version becomes an empty string, and alias and
    // updateTo stay empty unless they are strings.
    settings.version = object.value(QStringLiteral("version")).toString();
    const QJsonValue alias = object.value(QStringLiteral("alias"));
    if (alias.isString())
        settings.alias = alias.toString();
    if (const QJsonValue updateTo = object.value(QStringLiteral("updateTo")); updateTo.isString())
        settings.updateTo = updateTo.toString();

    // When "curves" is missing, this yields an empty object, so curveFrom refuses with "the file
    // has no ... curve" for the first direction.
    const QJsonObject curves = object.value(QStringLiteral("curves")).toObject();
    for (ArrowDirection direction : kArrowDirections)
        settings.curve(direction) =
            curveFrom(curves.value(directionName(direction)), directionName(direction));
    return settings;
}

void writePadSettingsFile(const QString& path, const PadSettings& settings) {
    replaceFile(path, toFileContents(settings));
}

// A pad that is not a ProtocolDevice keeps the default identity: type "stepbox", serial 0 and an
// empty version.
QCoro::Task<PadSettings> readPadSettings(StepboxDevicePtr pad) {
    PadSettings settings;
    if (const auto* device = dynamic_cast<const ProtocolDevice*>(pad.get())) {
        settings.deviceType = deviceTypeName(device->deviceType());
        settings.serialNumber = device->serialNumber();
        settings.version = device->version().toString();
    }
    try {
        settings.alias = co_await pad->getAlias();
    } catch (const FormatException&) {
        // An alias that is not valid UTF-8 cannot be written back anyway; the curves matter.
        settings.alias.reset();
    }
    // The curves are read one after another in kArrowDirections order. Any failure other than the
    // alias's FormatException propagates, and the whole read fails.
    for (ArrowDirection direction : kArrowDirections) {
        ArrowThresholdCurve curve = co_await pad->getArrowThresholdCurve(direction);
        settings.curve(direction) = std::move(curve);
    }
    co_return settings;
}

namespace {

using Points = std::vector<ArrowThresholdCurvePoint>;

bool samePoint(const ArrowThresholdCurvePoint& a, const ArrowThresholdCurvePoint& b) {
    return sameOnPad(a.position(), b.position()) && sameOnPad(a.force(), b.force());
}

// The edit distance between the two lists where keeping a point costs nothing when the
// pad already holds it and one move otherwise; every other point is one removal or one
// addition. `matched[i]` is the target index point i of `current` ends up as, or -1.
std::vector<int> alignment(const Points& current, const Points& target) {
    // cost[i][j] is the fewest steps that turn the first i current points into the first j target
    // points. For example, current [A,B] and target [A,C] give cost[2][2] = cost[1][1] + 1 = 1, so
    // B is moved to C.
    const std::size_t n = current.size();
    const std::size_t m = target.size();
    std::vector<std::vector<int>> cost(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = 0; i <= n; ++i)
        cost[i][0] = static_cast<int>(i);
    for (std::size_t j = 0; j <= m; ++j)
        cost[0][j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            cost[i][j] =
                std::min({cost[i - 1][j - 1] + (samePoint(current[i - 1], target[j - 1]) ? 0 : 1),
                          cost[i - 1][j] + 1, cost[i][j - 1] + 1});

    std::vector<int> matched(n, -1);
    std::size_t i = n;
    std::size_t j = m;
    // Backtracking starts from the full lists. Current points left over when j reaches 0 stay at
    // -1 and become removals, and target points left over when i reaches 0 are never matched and
    // become additions.
    while (i > 0 && j > 0) {
        // On a tie a move wins over a removal plus an addition: fewer points in flux.
        const int keep = cost[i - 1][j - 1] + (samePoint(current[i - 1], target[j - 1]) ? 0 : 1);
        if (cost[i][j] == keep) {
            matched[i - 1] = static_cast<int>(j - 1);
            --i;
            --j;
        } else if (cost[i][j] == cost[i - 1][j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    return matched;
}

} // namespace

// For example, current [A,B,C] with target [A,D] matches A to A and B to D (a move), with C left
// unmatched. The plan is then remove 2, followed by move 1 to D.
std::vector<PointCommand> planCurveRestore(const Points& current, const Points& target) {
    const std::vector<int> matched = alignment(current, target);
    std::vector<PointCommand> commands;

    // Removing a point never brings two others closer; from the end, so the indices of
    // the points still to go stay as they were.
    for (std::size_t i = current.size(); i-- > 0;)
        if (matched[i] < 0)
            commands.push_back({PointCommand::Kind::remove, static_cast<int>(i), std::nullopt});

    // Once the removals are done, kept[k] sits at index k on the pad. That is why moves address k
    // rather than the point's index in current.
    std::vector<std::size_t> kept; // indices into current, in order
    for (std::size_t i = 0; i < current.size(); ++i)
        if (matched[i] >= 0)
            kept.push_back(i);
    const auto moveTo = [&](std::size_t k) {
        const ArrowThresholdCurvePoint& to = target[static_cast<std::size_t>(matched[kept[k]])];
        commands.push_back({PointCommand::Kind::move, static_cast<int>(k), to});
    };
    // A point moving right can only be blocked by its right neighbour moving right too,
    // so those go right to left; the points moving left then go left to right, and the
    // ones that only change their force fit anywhere.
    for (std::size_t k = kept.size(); k-- > 0;) {
        const auto& from = current[kept[k]];
        const auto& to = target[static_cast<std::size_t>(matched[kept[k]])];
        if (!sameOnPad(from.position(), to.position()) && to.position() > from.position())
            moveTo(k);
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const auto& from = current[kept[k]];
        const auto& to = target[static_cast<std::size_t>(matched[kept[k]])];
        if (!sameOnPad(from.position(), to.position()) && to.position() < from.position())
            moveTo(k);
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const auto& from = current[kept[k]];
        const auto& to = target[static_cast<std::size_t>(matched[kept[k]])];
        if (sameOnPad(from.position(), to.position()) && !sameOnPad(from.force(), to.force()))
            moveTo(k);
    }

    // The curve is now a part of the target; in target order, each addition lands after
    // exactly the target points before it.
    std::vector<bool> present(target.size(), false);
    // Additions go in increasing j, and every earlier target point is by then either kept or
    // already added. So index j is exactly where the new point belongs in the target order.
    for (int j : matched)
        if (j >= 0)
            present[static_cast<std::size_t>(j)] = true;
    for (std::size_t j = 0; j < target.size(); ++j)
        if (!present[j])
            commands.push_back({PointCommand::Kind::add, static_cast<int>(j), target[j]});
    return commands;
}

} // namespace vantrelle::devices
