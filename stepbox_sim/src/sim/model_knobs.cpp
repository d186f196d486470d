/*
 * Turns command-line and line-based text into changes to ModelKnobs, returning a message when the
 * text is refused and nullopt when it was applied. applySensorFaultWords rebuilds its words into
 * the "ARROW.SIDE=KIND:VALUE" form and hands them to applySensorFault. That function splits the
 * spec at '=', ':' and '.', resolves the arrow, and then either sets the arrow's wiring or asks
 * sensorFaultOf to look the kind up in kFaultKinds. Knobs are written only after the whole text
 * has been accepted, so a refused line leaves them as they were.
 */
#include "sim/model_knobs.h"

#include "devices/stepbox/models/arrow_direction.h"

#include <QStringList>
#include <cmath>

namespace vantrelle::sim {

namespace {

// Both bounds are inclusive, so for stuck "4095" passes and "4096" fails. The negated test also
// refuses NaN, since every comparison with NaN is false.
std::optional<float> numberIn(QStringView text, float min, float max) {
    bool ok = false;
    const float value = text.toFloat(&ok);
    if (!ok || !(value >= min && value <= max))
        return std::nullopt;
    return value;
}

// One row of the fault table; valueMeaning is used only to word the message for a missing or
// out-of-range value.
struct FaultKind {
    const char* name;
    SensorFault::Kind kind;
    // The range of its value; none when it takes no value.
    std::optional<std::pair<float, float>> range;
    const char* valueMeaning;
};

constexpr FaultKind kFaultKinds[] = {
    {"none", SensorFault::Kind::none, std::nullopt, ""},
    {"dead", SensorFault::Kind::dead, std::nullopt, ""},
    {"stuck", SensorFault::Kind::stuck, std::pair{0.0f, 4095.0f}, "a reading from 0 to 4095"},
    {"noisy", SensorFault::Kind::noisy, std::pair{0.0f, 1000.0f},
     "a factor of the noise from 0 to 1000"},
    {"drifting", SensorFault::Kind::drifting, std::pair{-100000.0f, 100000.0f},
     "counts an hour from -100000 to 100000"},
    {"intermittent", SensorFault::Kind::intermittent, std::nullopt, ""},
    {"weak", SensorFault::Kind::weak, std::pair{0.0f, 1.0f},
     "the share of its load it feels, from 0 to 1"},
};

// "stuck" and "2100" (or an empty value) into a fault.
std::optional<QString> sensorFaultOf(QStringView kindText, QStringView valueText, bool hasValue,
                                     SensorFault& out) {
    // The kind is found by exact, case-sensitive match against the table names, in table order.
    for (const FaultKind& k : kFaultKinds) {
        if (kindText != QLatin1String(k.name))
            continue;
        // hasValue comes from the presence of a colon, so "dead:" with an empty value is refused
        // just like "dead:3".
        if (!k.range) {
            if (hasValue)
                return QStringLiteral("\"%1\" takes no value").arg(kindText);
            out = {k.kind, 0};
            return std::nullopt;
        }
        // Without a colon there is no value, so a bare "stuck" gets the message too. "weak:1.5"
        // falls outside 0..1 and is answered with the example "weak:0.5".
        const auto value =
            hasValue ? numberIn(valueText, k.range->first, k.range->second) : std::nullopt;
        if (!value)
            return QStringLiteral("\"%1\" wants %2, as in %1:%3")
                .arg(kindText, QLatin1String(k.valueMeaning),
                     k.kind == SensorFault::Kind::stuck  ? QStringLiteral("2100")
                     : k.kind == SensorFault::Kind::weak ? QStringLiteral("0.5")
                                                         : QStringLiteral("4"));
        // out is assigned only here and at the valueless case, so the caller's fault stays
        // untouched on any error.
        out = {k.kind, *value};
        return std::nullopt;
    }
    return QStringLiteral("no fault is called \"%1\" (none, dead, stuck:N, noisy:K, "
                          "drifting:N, intermittent, weak:S; swapped for a whole arrow)")
        .arg(kindText);
}

} // namespace

std::optional<Arrow> arrowNamed(QStringView name) {
    for (Arrow arrow : kArrows) {
        if (name == arrowName(arrow))
            return arrow;
    }
    return std::nullopt;
}

QString arrowName(Arrow arrow) {
    return devices::directionName(devices::kArrowDirections[arrowIndex(arrow)]);
}

std::optional<QString> applySensorFault(ModelKnobs& knobs, QStringView spec) {
    // Only the first '=' splits; any later '=' stays in the kind or value text and makes it fail
    // to match.
    const auto equals = spec.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QStringLiteral("a fault reads ARROW.SIDE=KIND[:VALUE] or ARROW=swapped");
    const QStringView target = spec.first(equals);
    const QStringView what = spec.sliced(equals + 1);
    // "stuck:2100" gives kind "stuck" and value "2100"; with no colon the value view is empty.
    const auto colon = what.indexOf(QLatin1Char(':'));
    const QStringView kindText = colon < 0 ? what : what.first(colon);
    const QStringView valueText = colon < 0 ? QStringView() : what.sliced(colon + 1);

    // "up.left" gives arrow "up" and side "left"; a spec with no dot addresses the whole arrow.
    const auto dot = target.indexOf(QLatin1Char('.'));
    const auto arrow = arrowNamed(dot < 0 ? target : target.first(dot));
    if (!arrow)
        return QStringLiteral("\"%1\" is not an arrow (left, down, up, right)")
            .arg(dot < 0 ? target : target.first(dot));

    const int a = arrowIndex(*arrow);
    if (dot < 0) {
        // The wiring belongs to the arrow, not to one sensor.
        if (colon >= 0 ||
            (kindText != QLatin1String("swapped") && kindText != QLatin1String("none")))
            return QStringLiteral("a whole arrow is \"swapped\" or \"none\"; a sensor's fault "
                                  "names its side, as in %1.left=%2")
                .arg(target, what);
        const bool swapped = kindText == QLatin1String("swapped");
        knobs.swapped[a] = swapped;
        // "none" restores both the wiring and both sensor faults of that arrow, while "swapped"
        // leaves its faults as they were.
        if (!swapped)
            knobs.faults[a] = {};
        return std::nullopt;
    }
    const QStringView sideText = target.sliced(dot + 1);
    Side side;
    if (sideText == QLatin1String("left"))
        side = Side::left;
    else if (sideText == QLatin1String("right"))
        side = Side::right;
    else
        return QStringLiteral("\"%1\" is not a side (left, right)").arg(sideText);

    SensorFault fault;
    if (auto problem = sensorFaultOf(kindText, valueText, colon >= 0, fault))
        return problem;
    knobs.fault(*arrow, side) = fault;
    return std::nullopt;
}

std::optional<QString> applySensorFaultWords(ModelKnobs& knobs, const QStringList& words) {
    // "clear" resets every fault and all wiring but leaves force, noise, drift and seed alone.
    if (words.size() == 1 && words[0] == QLatin1String("clear")) {
        knobs.faults = {};
        knobs.swapped = {};
        return std::nullopt;
    }
    // Two words become "down=swapped", and three words become "up.left=stuck:2100", before the
    // same parsing applies.
    if (words.size() == 2)
        return applySensorFault(knobs, words[0] + QLatin1Char('=') + words[1]);
    if (words.size() == 3)
        return applySensorFault(knobs, words[0] + QLatin1Char('=') + words[1] + QLatin1Char(':') +
                                           words[2]);
    return QStringLiteral("a fault line reads \"fault ARROW.SIDE KIND [VALUE]\", "
                          "\"fault ARROW swapped\" or \"fault clear\"");
}

std::optional<QString> applyForceRange(ModelKnobs& knobs, QStringView text) {
    // The search starts at index 1 so that a leading sign is not taken for the separator.
    // "0.5-0.9" splits at 3 into 0.5 and 0.9, and equal ends such as "0.7-0.7" are allowed.
    const auto dash = text.indexOf(QLatin1Char('-'), 1);
    const auto min = dash < 0 ? std::nullopt : numberIn(text.first(dash), 0, 1);
    const auto max = dash < 0 ? std::nullopt : numberIn(text.sliced(dash + 1), 0, 1);
    if (!min || !max || *min > *max)
        return QStringLiteral("a force range is MIN-MAX within 0..1, as in 0.5-0.9");
    knobs.minForce = *min;
    knobs.maxForce = *max;
    return std::nullopt;
}

} // namespace vantrelle::sim
