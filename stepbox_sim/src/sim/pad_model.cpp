#include "sim/pad_model.h"

#include "sim/draws.h"
#include "sim/step_script.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrelle::sim {

namespace {

constexpr int kMaxCount = 4095;
constexpr float kMsPerHour = 3'600'000.0f;

// The trigger's history is searched backwards in aligned blocks: ticks one by one within a
// block of kLeafTicks, and blocks that cannot hold a decision skipped whole.
constexpr std::int64_t kLeafTicks = 64;
constexpr std::int64_t kLargestBlock = std::int64_t(1) << 24; // 4.7 hours

// Float arithmetic in another order than a tick's may land a rounding step away.
constexpr float kBoundSlack = 1e-5f;

std::int64_t alignDown(std::int64_t t, std::int64_t block) {
    return t >= 0 ? t - t % block : -((-t + block - 1) / block) * block;
}

// Salts of the draws, so that no two kinds of draw share their numbers.
enum DrawKind : std::uint64_t { baselineDraw = 1, gainDraw, driftDraw, noiseDraw, contactDraw };

std::uint64_t saltOf(quint32 seed, DrawKind kind) {
    return (static_cast<std::uint64_t>(seed) << 8) | kind;
}

struct RingTable {
    std::array<float, PadModel::kRingMs> value{};
    // The largest swing from each instant on.
    std::array<float, PadModel::kRingMs> tail{};
};

const RingTable& ringTable() {
    static const RingTable table = [] {
        RingTable t;
        const float omega = 2 * std::numbers::pi_v<float> * PadModel::kRingHz / 1000;
        float largest = 0;
        for (int ms = 0; ms < PadModel::kRingMs; ++ms) {
            t.value[ms] = std::exp(-ms / PadModel::kRingDecayMs) * std::sin(omega * ms);
            largest = std::max(largest, std::abs(t.value[ms]));
        }
        float tail = 0;
        for (int ms = PadModel::kRingMs - 1; ms >= 0; --ms) {
            t.value[ms] /= largest;
            tail = std::max(tail, std::abs(t.value[ms]));
            t.tail[ms] = tail;
        }
        return t;
    }();
    return table;
}

int toCount(float counts) {
    return std::clamp(static_cast<int>(std::lround(counts)), 0, kMaxCount);
}

// The lowest and highest threshold of `curve` between two positions.
std::pair<float, float> thresholdRange(const ThresholdCurve& curve, float from, float to) {
    float low = std::min(curve.thresholdAt(from), curve.thresholdAt(to));
    float high = std::max(curve.thresholdAt(from), curve.thresholdAt(to));
    for (const CurvePoint& p : curve.points) {
        if (p.position > from && p.position < to) {
            low = std::min(low, p.force);
            high = std::max(high, p.force);
        }
    }
    return {low, high};
}

} // namespace

// The pad's trigger on one arrow: a decision at a tick when the force leaves the band
// around the curve, and no change while it stays inside. So the state at any tick is the
// last decision before it, and released before the first. A negative hysteresis counts as
// none, as a band cannot be narrower than the curve.
class PadModel::Trigger {
public:
    explicit Trigger(const ThresholdCurve& curve)
        : m_curve(curve), m_top(std::max(0.0f, curve.topHysteresis)),
          m_bottom(std::max(0.0f, curve.bottomHysteresis)) {}

    std::optional<bool> decide(Derived d) const {
        const float threshold = m_curve.thresholdAt(d.position);
        if (d.force > threshold + m_top)
            return true;
        if (d.force < threshold - m_bottom)
            return false;
        return std::nullopt;
    }

    bool inBandThroughout(float forceLow, float forceHigh, float positionLow,
                          float positionHigh) const {
        const auto [low, high] = thresholdRange(m_curve, positionLow, positionHigh);
        return forceHigh <= low + m_top && forceLow >= high - m_bottom;
    }

private:
    const ThresholdCurve& m_curve;
    float m_top;
    float m_bottom;
};

SensorCalibration PadModel::factoryCalibration(Side side) {
    return {side == Side::left ? 48.0f : 51.0f, 3900.0f};
}

std::array<Arrow, 2> PadModel::neighbours(Arrow arrow) {
    switch (arrow) {
    case Arrow::left:
    case Arrow::right:
        return {Arrow::down, Arrow::up};
    case Arrow::down:
    case Arrow::up:
        break;
    }
    return {Arrow::left, Arrow::right};
}

float PadModel::ring(std::int64_t sinceStart) {
    if (sinceStart < 0 || sinceStart >= kRingMs)
        return 0;
    return ringTable().value[static_cast<std::size_t>(sinceStart)];
}

PadModel::PadModel(ModelKnobs knobs, std::shared_ptr<const StepScript> script)
    : m_knobs(std::move(knobs)), m_script(std::move(script)) {
    // The trigger's search bounds the readings with these: they must be sizes.
    m_knobs.vibration = std::abs(m_knobs.vibration);
    m_knobs.noise = std::abs(m_knobs.noise);
    if (m_script)
        m_player = m_script;
    else
        m_player = std::make_shared<SteppingPattern>(m_knobs);
    for (Arrow arrow : kArrows) {
        for (Side side : kSides) {
            const auto key = static_cast<std::uint64_t>(arrowIndex(arrow) * 2 + sideIndex(side));
            const auto unit = [&](DrawKind kind) {
                return drawUnit(key, 0, saltOf(m_knobs.seed, kind));
            };
            const SensorCalibration factory = factoryCalibration(side);
            const SensorFault& fault = m_knobs.fault(arrow, side);
            Sensor& s = m_sensors[key];
            s.key = key;
            s.calibration = {factory.baseline - 6 + 12 * unit(baselineDraw),
                             factory.gain * (0.97f + 0.06f * unit(gainDraw))};
            s.gain = s.calibration.gain;
            s.driftPerMs = m_knobs.driftPerHour * (2 * unit(driftDraw) - 1) / kMsPerHour;
            s.noise = m_knobs.noise;
            s.fault = fault.kind;
            switch (fault.kind) {
            case SensorFault::Kind::noisy:
                s.noise *= std::abs(fault.value);
                break;
            case SensorFault::Kind::drifting:
                s.driftPerMs = fault.value / kMsPerHour;
                break;
            case SensorFault::Kind::stuck:
                s.stuckAt = fault.value;
                break;
            case SensorFault::Kind::weak:
                s.gain *= fault.value;
                break;
            default:
                break;
            }
        }
    }
}

SensorCalibration PadModel::sensor(Arrow arrow, Side side) const {
    return sensorOf(arrow, side).calibration;
}

std::vector<PlayedStep> PadModel::stepsBetween(Duration from, Duration to) const {
    return m_player->stepsStarting(from.count(), to.count());
}

void PadModel::gather(Arrow arrow, std::int64_t from, std::int64_t to, Nearby& out) const {
    out.own.clear();
    out.ringing.clear();
    m_player->stepsOn(arrow, from, to, out.own);
    if (m_knobs.vibration > 0) {
        for (Arrow neighbour : neighbours(arrow))
            m_player->stepsOn(neighbour, from - kRingMs + 1, to, out.ringing);
    }
}

float PadModel::countsAt(const Sensor& sensor, std::int64_t t, float load, float ringing) const {
    switch (sensor.fault) {
    case SensorFault::Kind::stuck:
        return sensor.stuckAt;
    case SensorFault::Kind::dead:
        load = ringing = 0;
        break;
    case SensorFault::Kind::intermittent:
        if (drawUnit(static_cast<std::uint64_t>(t / kContactSlotMs), sensor.key,
                     saltOf(m_knobs.seed, contactDraw)) < kContactLossChance)
            load = ringing = 0;
        break;
    default:
        break;
    }
    // The panel rings as a whole: both sensors see half of it.
    return sensor.calibration.baseline + sensor.driftPerMs * static_cast<float>(t) +
           sensor.gain * (load + ringing / 2) +
           sensor.noise * drawNormal(static_cast<std::uint64_t>(t), sensor.key,
                                     saltOf(m_knobs.seed, noiseDraw));
}

PadModel::Readings PadModel::readingsAt(Arrow arrow, std::int64_t t, const Nearby& nearby) const {
    float left = 0, right = 0;
    for (const PlayedStep& step : nearby.own) {
        const std::int64_t since = t - step.startMs();
        const float force = step.peakForce * stepEnvelope(since, step.duration.count());
        if (force <= 0)
            continue;
        const float position = stepPosition(step, since);
        left += force * (1 - position) / 2;
        right += force * (1 + position) / 2;
    }
    float ringing = 0;
    for (const PlayedStep& step : nearby.ringing)
        ringing += step.peakForce * ring(t - step.startMs());
    ringing *= m_knobs.vibration;

    const int leftCount = toCount(countsAt(sensorOf(arrow, Side::left), t, left, ringing));
    const int rightCount = toCount(countsAt(sensorOf(arrow, Side::right), t, right, ringing));
    if (m_knobs.swapped[arrowIndex(arrow)])
        return {rightCount, leftCount};
    return {leftCount, rightCount};
}

PadModel::Derived PadModel::derive(Readings readings) {
    const SensorCalibration left = factoryCalibration(Side::left);
    const SensorCalibration right = factoryCalibration(Side::right);
    // A load cell cannot pull: a reading under the baseline carries nothing.
    const float l = std::max(0.0f, (static_cast<float>(readings.left) - left.baseline) / left.gain);
    const float r =
        std::max(0.0f, (static_cast<float>(readings.right) - right.baseline) / right.gain);
    const float sum = l + r;
    return {std::min(1.0f, sum), sum < kNoLoad ? 0.0f : std::clamp((r - l) / sum, -1.0f, 1.0f)};
}

ArrowReading PadModel::reading(Arrow arrow, const ThresholdCurve& curve, Duration uptime) const {
    const std::int64_t t = uptime.count();
    Nearby nearby;
    gather(arrow, alignDown(t, kLeafTicks), t, nearby);
    const Readings readings = readingsAt(arrow, t, nearby);
    const Derived derived = derive(readings);
    ArrowReading r;
    r.position = derived.position;
    r.force = derived.force;
    r.leftSensor = static_cast<quint16>(readings.left);
    r.rightSensor = static_cast<quint16>(readings.right);
    const Trigger trigger(curve);
    if (t < 0)
        return r; // not on yet
    if (const auto now = trigger.decide(derived))
        r.pressed = *now;
    else
        r.pressed = t > 0 && pressedAt(arrow, trigger, t - 1, nearby);
    return r;
}

// The trigger's state after tick `t`; `nearby` holds the steps of t's leaf up to t.
bool PadModel::pressedAt(Arrow arrow, const Trigger& trigger, std::int64_t t,
                         const Nearby& nearby) const {
    const std::int64_t leafStart = alignDown(t, kLeafTicks);
    if (const auto d = scanTicks(arrow, trigger, std::max<std::int64_t>(0, leafStart), t, nearby))
        return *d;
    // Since `calm` the arrow's load has stayed as it is (nobody on it, or a foot held
    // down) and nothing has shaken it: if nothing could decide over that stretch, one
    // look at it does.
    std::int64_t to = leafStart - 1;
    if (const std::int64_t calm = calmSince(arrow, to); to - calm >= kLeafTicks) {
        Nearby stretch;
        gather(arrow, calm, to, stretch);
        if (surelyUndecided(arrow, trigger, calm, to, exposureOver(stretch, calm, to)))
            to = calm - 1;
    }
    // Further back, the blocks before it, each twice the one before: a force that sat
    // inside the band under a foot for an hour costs a few dozen of them.
    std::int64_t block = 2 * kLeafTicks;
    while (to >= 0) {
        const std::int64_t from = alignDown(to, block);
        if (const auto d = decisionIn(arrow, trigger, from, to, block))
            return *d;
        to = from - 1;
        block = std::min(2 * block, kLargestBlock);
    }
    return false; // the pad starts released
}

std::int64_t PadModel::calmSince(Arrow arrow, std::int64_t t) const {
    std::int64_t calm = 0;
    if (const auto step = m_player->lastStepBefore(arrow, t)) {
        if (step->endMs() <= t)
            calm = step->endMs();
        else if (step->endMs() - kStepFallMs > t)
            calm = step->startMs() + kStepRiseMs; // held down
        else
            return t + 1; // lifting
    }
    if (m_knobs.vibration > 0) {
        for (Arrow neighbour : neighbours(arrow)) {
            if (const auto step = m_player->lastStepBefore(neighbour, t))
                calm = std::max(calm, step->startMs() + kRingMs);
        }
    }
    return calm;
}

// The last decision within [from, to], which lies inside one aligned block of `blockSize`.
std::optional<bool> PadModel::decisionIn(Arrow arrow, const Trigger& trigger, std::int64_t from,
                                         std::int64_t to, std::int64_t blockSize) const {
    Nearby nearby;
    gather(arrow, from, to, nearby);
    if (blockSize == kLeafTicks)
        return scanTicks(arrow, trigger, from, to, nearby);
    if (surelyUndecided(arrow, trigger, from, to, exposureOver(nearby, from, to)))
        return std::nullopt;
    const std::int64_t half = blockSize / 2;
    const std::int64_t middle = alignDown(to, half);
    if (const auto d = decisionIn(arrow, trigger, std::max(from, middle), to, half))
        return d;
    if (middle > from)
        return decisionIn(arrow, trigger, from, middle - 1, half);
    return std::nullopt;
}

std::optional<bool> PadModel::scanTicks(Arrow arrow, const Trigger& trigger, std::int64_t from,
                                        std::int64_t to, const Nearby& nearby) const {
    if (from > to)
        return std::nullopt;
    // Most of the time the tick just before decides; only a stretch inside the band is
    // worth bounding first.
    if (to - from >= 4 && surelyUndecided(arrow, trigger, from, to, exposureTo(nearby, from, to)))
        return std::nullopt;
    for (std::int64_t t = to; t >= from; --t) {
        if (const auto d = trigger.decide(derive(readingsAt(arrow, t, nearby))))
            return d;
    }
    return std::nullopt;
}

PadModel::Exposure PadModel::exposureTo(const Nearby& nearby, std::int64_t from,
                                        std::int64_t to) const {
    Exposure e;
    for (const PlayedStep& step : nearby.own) {
        const std::int64_t first = std::max(from, step.startMs());
        const std::int64_t last = std::min(to, step.endMs() - 1);
        if (first > last)
            continue;
        const std::int64_t length = step.duration.count();
        // One hump: never above the rise at its latest tick or the fall at its earliest.
        const float high =
            std::min(smoothStep(static_cast<float>(last - step.startMs()) / kStepRiseMs),
                     smoothStep(static_cast<float>(step.endMs() - first) / kStepFallMs));
        const bool throughout = step.startMs() <= from && step.endMs() - 1 >= to;
        const float low = throughout ? std::min(stepEnvelope(from - step.startMs(), length),
                                                stepEnvelope(to - step.startMs(), length))
                                     : 0.0f;
        const float p1 = stepPosition(step, first - step.startMs());
        const float p2 = stepPosition(step, last - step.startMs());
        const float pLow = std::min(p1, p2), pHigh = std::max(p1, p2);
        e.loadLow[0] += step.peakForce * low * (1 - pHigh) / 2;
        e.loadHigh[0] += step.peakForce * high * (1 - pLow) / 2;
        e.loadLow[1] += step.peakForce * low * (1 + pLow) / 2;
        e.loadHigh[1] += step.peakForce * high * (1 + pHigh) / 2;
    }
    for (const PlayedStep& step : nearby.ringing) {
        const std::int64_t since = from - step.startMs();
        if (step.startMs() > to || since >= kRingMs)
            continue;
        e.ringing += step.peakForce *
                     ringTable().tail[static_cast<std::size_t>(std::max<std::int64_t>(0, since))];
    }
    e.ringing *= m_knobs.vibration;
    return e;
}

PadModel::Exposure PadModel::exposureOver(const Nearby& nearby, std::int64_t from,
                                          std::int64_t to) const {
    Exposure e = exposureTo(nearby, from, to);
    // A long stretch may hold more steps than were gathered; what is known of them then
    // is how hard they can be, and that at most two of a neighbour's ring at once.
    const float strongest = m_player->strongestStep();
    if (nearby.own.overflowed())
        e.loadHigh = {strongest, strongest};
    if (nearby.ringing.overflowed())
        e.ringing = m_knobs.vibration * strongest * 2 * (1 + ringTable().tail[kClosestStepsMs]);
    return e;
}

bool PadModel::surelyUndecided(Arrow arrow, const Trigger& trigger, std::int64_t from,
                               std::int64_t to, const Exposure& exposure) const {
    std::array<std::pair<int, int>, 2> counts;
    for (Side side : kSides) {
        const Sensor& s = sensorOf(arrow, side);
        const int i = sideIndex(side);
        std::pair<float, float> range;
        if (s.fault == SensorFault::Kind::stuck) {
            range = {s.stuckAt, s.stuckAt};
        } else {
            const float driftA = s.driftPerMs * static_cast<float>(from);
            const float driftB = s.driftPerMs * static_cast<float>(to);
            const float noise = s.noise * kDrawNormalLimit;
            const float restLow = s.calibration.baseline + std::min(driftA, driftB) - noise;
            const float restHigh = s.calibration.baseline + std::max(driftA, driftB) + noise;
            const float gain = s.gain;
            range = {restLow + gain * (exposure.loadLow[i] - exposure.ringing / 2),
                     restHigh + gain * (exposure.loadHigh[i] + exposure.ringing / 2)};
            // Without its load a sensor reads its rest value.
            if (s.fault == SensorFault::Kind::dead)
                range = {restLow, restHigh};
            else if (s.fault == SensorFault::Kind::intermittent)
                range = {std::min(range.first, restLow), std::max(range.second, restHigh)};
        }
        counts[i] = {toCount(range.first - 0.01f), toCount(range.second + 0.01f)};
    }
    if (m_knobs.swapped[arrowIndex(arrow)])
        std::swap(counts[0], counts[1]);

    // What the firmware makes of them: force rises with either reading, position with the
    // right one and falls with the left one.
    const Derived low = derive({counts[0].first, counts[1].first});
    const Derived high = derive({counts[0].second, counts[1].second});
    float positionLow = -1, positionHigh = 1;
    if (high.force < kNoLoad) {
        positionLow = positionHigh = 0;
    } else if (low.force >= kNoLoad) {
        positionLow = derive({counts[0].second, counts[1].first}).position;
        positionHigh = derive({counts[0].first, counts[1].second}).position;
    }
    return trigger.inBandThroughout(low.force - kBoundSlack, high.force + kBoundSlack,
                                    positionLow - kBoundSlack, positionHigh + kBoundSlack);
}

} // namespace vantrelle::sim
