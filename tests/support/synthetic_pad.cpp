/*
 * Simulates a four-arrow pad reading by reading, from one seeded splitmix64 stream, so the same
 * seed and the same order of calls give the same readings. The constructor draws each sensor's
 * true and factory-calibrated parameters. Each next() picks the arrow in turn and lets schedule()
 * start any steps due by then. It shapes the foot's force and adds ringing from neighbouring
 * steps, then splits the load over two sensors and turns each into counts through counts(), where
 * faults act. Finally it works out force, position and a pressed state with hysteresis, as
 * firmware would, from those counts.
 */
#include "synthetic_pad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrelle::testing {

using devices::ArrowDirection;
using devices::SensorSide;

namespace {

// The ringing from a step lasts 400 ms, so the table holds 400 samples, one per millisecond since
// the step began.
constexpr qint64 kRingUs = 400'000;
constexpr double kRingDecayUs = 60'000;
constexpr double kRingHz = 18;
constexpr double kMicrosPerHour = 3600e6;
constexpr double kPanelWeight = 0.015; // in force, resting on its two sensors
constexpr double kWanderCounts = 3;
constexpr double kWanderHours = 2;

// The shaking a step of force 1 sends to a neighbour, a millisecond at a time.
const std::array<double, kRingUs / 1000>& ringTable() {
    // Built once, on the first call. Sample 14 (14 ms) is exp(-14000/60000) ≈ 0.79 times
    // sin(2π·18·0.014) ≈ 1.0, so it is close to the first crest.
    static const std::array<double, kRingUs / 1000> table = [] {
        std::array<double, kRingUs / 1000> values{};
        for (std::size_t ms = 0; ms < values.size(); ++ms) {
            const double us = static_cast<double>(ms) * 1000;
            values[ms] = std::exp(-us / kRingDecayUs) * std::sin(2 * std::numbers::pi * kRingHz * us / 1e6);
        }
        return values;
    }();
    return table;
}

// Rounds half up, then clamps to the 12-bit range: -3.2 gives 0, 4100.7 gives 4095, 812.5 gives
// 813.
double roundedCounts(double value) {
    return std::clamp(std::floor(value + 0.5), 0.0, 4095.0);
}

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Standard normal values, drawn once: a table lookup per sample keeps hours of noise cheap.
const std::array<double, 4096>& gaussianTable() {
    static const std::array<double, 4096> table = [] {
        std::array<double, 4096> values{};
        // Evenly spaced quantiles of the normal distribution (by bisection on erfc).
        for (std::size_t i = 0; i < values.size(); ++i) {
            // p is the midpoint of the i-th of 4096 equal probability slices, from 0.5/4096 up to
            // 4095.5/4096, so no entry sits at an infinite tail.
            const double p = (static_cast<double>(i) + 0.5) / static_cast<double>(values.size());
            double low = -6;
            double high = 6;
            for (int step = 0; step < 60; ++step) {
                const double mid = (low + high) / 2;
                // 0.5·erfc(-x/√2) is the standard normal CDF; below p means the quantile lies
                // above mid. Sixty halvings of the width of 12 leave the answer far below double
                // precision.
                if (0.5 * std::erfc(-mid / std::numbers::sqrt2) < p)
                    low = mid;
                else
                    high = mid;
            }
            values[i] = (low + high) / 2;
        }
        return values;
    }();
    return table;
}

// Any side other than left maps to index 1.
int sideOf(SensorSide side) {
    return side == SensorSide::left ? 0 : 1;
}

} // namespace

// Parameters are drawn in panel order, then left before right, from the one stream; adding a draw
// here shifts every later random value for the same seed.
SyntheticPad::SyntheticPad(std::uint64_t seed, SyntheticStyle style)
    : m_style(style), m_state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {
    for (Panel& panel : m_panels) {
        for (std::size_t side = 0; side < 2; ++side) {
            SyntheticSensor& sensor = panel.sensors[side];
            sensor.rest = uniform(35, 70);
            sensor.gain = 3900 * uniform(0.92, 1.08);
            sensor.noise = uniform(1.5, 3.0);
            sensor.driftPerHour = uniform(-15, 15);
            // Calibrated at the factory; a little has moved since.
            sensor.factoryRest = sensor.rest + 1.5 * gaussian();
            sensor.factoryGain = sensor.gain * (1 + 0.01 * gaussian());
            panel.wanderPhase[side] = uniform(0, 2 * std::numbers::pi);
        }
    }
    // With the default 3 s, the first step can start at 3,000,000 µs. The first song ends 0.7 to
    // 1.3 song lengths after that.
    m_nextStepUs = static_cast<qint64>(m_style.restAtStartSeconds * 1e6);
    m_songEndUs = m_nextStepUs + static_cast<qint64>(m_style.songSeconds * uniform(0.7, 1.3) * 1e6);
}

std::uint64_t SyntheticPad::nextRandom() {
    // splitmix64
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double SyntheticPad::uniform(double low, double high) {
    // The top 53 bits scaled by 2^-53 lie in [0, 1), so the result lies in [low, high).
    return low + (high - low) * static_cast<double>(nextRandom() >> 11) * 0x1.0p-53;
}

double SyntheticPad::gaussian() {
    // The top 12 bits index all 4096 quantiles with equal chance.
    return gaussianTable()[nextRandom() >> 52];
}

SyntheticSensor& SyntheticPad::sensor(ArrowDirection arrow, SensorSide side) {
    // The arrow's enum value is the panel index. The side goes through sideOf.
    return m_panels[static_cast<std::size_t>(arrow)].sensors[static_cast<std::size_t>(sideOf(side))];
}

// A swap marks the whole panel and leaves the per-side faults as they are. Any other kind replaces
// that side's setting, so each sensor has one fault at a time and the latest setting wins.
void SyntheticPad::setFault(const SyntheticFaultSetting& fault) {
    Panel& panel = m_panels[static_cast<std::size_t>(fault.arrow)];
    if (fault.kind == SyntheticFault::swapped) {
        panel.swapped = true;
        panel.swappedFromUs = fault.fromUs;
        return;
    }
    panel.faults[static_cast<std::size_t>(sideOf(fault.side))] = fault;
}

devices::ArrowThresholdCurve SyntheticPad::curve() {
    return devices::ArrowThresholdCurve{
        0.05, 0.05, {{-1.0, 0.5}, {-0.4, 0.38}, {0.4, 0.38}, {1.0, 0.5}}};
}

// One curve() entry per arrow, in kArrowDirections order, paired with its arrow.
devices::RecordingHeader SyntheticPad::header() const {
    devices::RecordingHeader header;
    header.consoleVersion = QStringLiteral("0.1.0");
    header.started = QDateTime(QDate(2026, 12, 17), QTime(18, 5, 9, 250), Qt::UTC);
    header.pad.serialNumber = 4242;
    header.pad.firmware = QStringLiteral("1.2.12");
    for (ArrowDirection arrow : devices::kArrowDirections) {
        header.arrows.push_back(arrow);
        header.curves.emplace_back(arrow, curve());
    }
    return header;
}

qint64 SyntheticPad::timeOfNext() const {
    // Worked from the reading count rather than summed intervals, so rounding never builds up: at
    // 3 readings a second, reading 1 comes at 333,333.8 µs before truncation, which gives 333333.
    return static_cast<qint64>(static_cast<double>(m_readings) * 1e6 / m_style.readingsPerSecond + 0.5);
}

void SyntheticPad::startStep(int arrow, qint64 startUs, double peak, qint64 plateauUs) {
    // Restarting an arrow overwrites its foot. The step lasts rise + plateau + fall, and that is
    // the length recorded.
    Foot& foot = m_panels[static_cast<std::size_t>(arrow)].foot;
    foot.active = true;
    foot.startUs = startUs;
    foot.plateauUs = plateauUs;
    foot.peak = std::min(1.0, peak);
    // The landing is spread normally around the middle and kept within ±0.85. The roll then moves
    // the foot by up to ±0.15 over the step.
    foot.landing = std::clamp(m_style.positionSpread * gaussian(), -0.85, 0.85);
    foot.roll = uniform(-0.15, 0.15);
    // Counted whether or not the steps themselves are kept.
    ++m_stepsOn[static_cast<std::size_t>(arrow)];
    if (m_keepSteps)
        m_steps.push_back({static_cast<ArrowDirection>(arrow), startUs, foot.endUs() - startUs,
                           foot.landing, foot.peak});
}

void SyntheticPad::schedule(qint64 untilUs) {
    if (m_style.stepsPerSecond <= 0)
        return;
    // Starts every step due at or before untilUs. A call covers any backlog, however far it
    // reaches.
    while (m_nextStepUs <= untilUs) {
        const qint64 start = m_nextStepUs;
        // Once a song has ended, the loop only sets the pause and the next song's end, then checks
        // the time again. No step is started in this pass.
        if (start >= m_songEndUs) {
            // A pause, then the next song.
            m_nextStepUs = m_songEndUs + static_cast<qint64>(m_style.pauseSeconds * uniform(0.5, 1.5) * 1e6);
            m_songEndUs = m_nextStepUs + static_cast<qint64>(m_style.songSeconds * uniform(0.7, 1.3) * 1e6);
            continue;
        }
        // The next step time advances before arrows are chosen, so a moment with no free arrow
        // still uses up its turn. At 2.5 steps a second the gap is 400 ms times 0.5 to 1.5, which
        // is 200 to 600 ms.
        m_nextStepUs += static_cast<qint64>(1e6 / m_style.stepsPerSecond * uniform(0.5, 1.5));
        std::array<int, 4> free{};
        int freeCount = 0;
        for (int arrow = 0; arrow < 4; ++arrow) {
            const Foot& foot = m_panels[static_cast<std::size_t>(arrow)].foot;
            // An arrow is free once its last step ended more than 30 ms before this start. The
            // active flag is cleared only when next() reads that arrow, so the end time is checked
            // as well.
            if (!foot.active || foot.endUs() + 30'000 < start)
                free[static_cast<std::size_t>(freeCount++)] = arrow;
        }
        if (freeCount == 0)
            continue;
        // The peak and plateau of a normal step are drawn first whatever the kind, so each step
        // uses the same number of random values. With the default shares, kind below 0.1 is a tap,
        // below 0.15 a hold, below 0.2 a stomp, and anything else a normal step.
        const double kind = uniform(0, 1);
        double peak = uniform(m_style.lightest, m_style.heaviest);
        qint64 plateau = static_cast<qint64>(uniform(90'000, 150'000));
        if (kind < m_style.tapShare) {
            peak = uniform(0.15, 0.3);
            plateau = static_cast<qint64>(uniform(20'000, 50'000));
        } else if (kind < m_style.tapShare + m_style.holdShare) {
            plateau = static_cast<qint64>(uniform(600'000, 3'000'000));
        } else if (kind < m_style.tapShare + m_style.holdShare + m_style.stompShare) {
            peak = uniform(m_style.heaviest, 1.0);
        }
        // Draws an arrow evenly among the free ones.
        const int first = free[static_cast<std::size_t>(nextRandom() % static_cast<unsigned>(freeCount))];
        startStep(first, start, peak, plateau);
        const double jump = uniform(0, 1);
        // A jump needs a second free arrow. With freeCount above 1 the redraw loop must find one.
        // Its peak varies by ±15% and startStep caps it at 1.
        if (jump < m_style.jumpShare && freeCount > 1) {
            int second = first;
            while (second == first)
                second = free[static_cast<std::size_t>(nextRandom() % static_cast<unsigned>(freeCount))];
            startStep(second, start, peak * uniform(0.85, 1.15), plateau);
        }
    }
}

double SyntheticPad::counts(int arrow, int side, double load, qint64 timeUs) {
    Panel& panel = m_panels[static_cast<std::size_t>(arrow)];
    const SyntheticSensor& sensor = panel.sensors[static_cast<std::size_t>(side)];
    const SyntheticFaultSetting& fault = panel.faults[static_cast<std::size_t>(side)];
    const double hours = static_cast<double>(timeUs) / kMicrosPerHour;
    // The slow wander (warmth, humidity), worked out every second.
    double& wander = panel.wander[static_cast<std::size_t>(side)];
    // The wander changes only when the whole second of timeUs changes, tracked per sensor. It
    // swings ±3 counts over a 2-hour period: at 0.5 h it is 3·sin(π/2 + phase).
    if (timeUs / 1'000'000 != panel.wanderSecond[static_cast<std::size_t>(side)]) {
        panel.wanderSecond[static_cast<std::size_t>(side)] = timeUs / 1'000'000;
        wander = kWanderCounts * std::sin(2 * std::numbers::pi * hours / kWanderHours +
                                          panel.wanderPhase[static_cast<std::size_t>(side)]);
    }
    // The resting level grows linearly with the drift rate: at 12 counts an hour it has moved 6
    // counts after 30 minutes.
    double rest = sensor.rest + sensor.driftPerHour * hours + wander;
    double gain = sensor.gain;
    double noise = sensor.noise;
    // A fault acts only from fromUs on. Before that, the sensor reads normally.
    SyntheticFault kind = timeUs >= fault.fromUs ? fault.kind : SyntheticFault::none;
    switch (kind) {
    case SyntheticFault::none:
    case SyntheticFault::swapped:
        break;
    case SyntheticFault::dead:
        load = 0;
        break;
    case SyntheticFault::silentDead:
        // Silent-dead, floor and stuck return at once, with no drift, wander or noise. Dead only
        // zeroes the load, so noise and drift remain.
        return std::floor(sensor.rest + 0.5);
    case SyntheticFault::floor:
        return 0;
    case SyntheticFault::stuck:
        return fault.value;
    case SyntheticFault::noisy:
        noise *= fault.value;
        break;
    case SyntheticFault::drifting:
        // Drift counts from the fault's start: 10 counts an hour reads 5 counts higher 30 minutes
        // after fromUs.
        rest += fault.value * static_cast<double>(timeUs - fault.fromUs) / kMicrosPerHour;
        break;
    case SyntheticFault::weak:
        gain *= fault.value;
        break;
    case SyntheticFault::intermittent:
        // A new spell is planned only after the previous one has ended. The wait is exponential
        // with fault.value spells a second, so a value of 2 means 0.5 s on average. The 1e-12
        // floor keeps the logarithm finite when the draw is 0.
        if (timeUs >= panel.spellEndUs) {
            // The next spell: a random wait, then 10 to 60 ms without contact.
            const double wait = -std::log(std::max(1e-12, uniform(0, 1))) / fault.value;
            panel.spellStartUs = timeUs + static_cast<qint64>(wait * 1e6);
            panel.spellEndUs = panel.spellStartUs + static_cast<qint64>(uniform(10'000, 60'000));
        }
        if (timeUs >= panel.spellStartUs && timeUs < panel.spellEndUs)
            load = 0;
        break;
    }
    // Adds the noise as a normal draw times its standard deviation, then rounds and clamps to
    // 0..4095.
    return roundedCounts(rest + gain * load + noise * gaussian());
}

devices::RecordedReading SyntheticPad::next() {
    const qint64 t = timeOfNext();
    // Arrows are read in turn, reading index mod 4. At 1000 readings a second each arrow is read
    // every 4 ms.
    const int arrow = static_cast<int>(m_readings % 4);
    ++m_readings;
    m_nowUs = t;
    // Scheduled before the foot is read, so a step starting exactly at t already shows in this
    // reading.
    schedule(t);
    Panel& panel = m_panels[static_cast<std::size_t>(arrow)];

    // The foot on this arrow.
    double force = 0;
    double position = 0;
    Foot& foot = panel.foot;
    // A step begins with a smoothstep rise, then holds at 0.94 to 1.0 of its peak with a slow
    // cosine wobble. A smoothstep fall follows, and it clamps to 0 past the end.
    if (foot.active && t >= foot.startUs) {
        const double since = static_cast<double>(t - foot.startUs);
        const double rise = static_cast<double>(foot.riseUs);
        const double plateau = static_cast<double>(foot.plateauUs);
        double envelope = 0;
        if (since < rise)
            envelope = smoothstep(since / rise);
        else if (since < rise + plateau)
            envelope = 0.94 + 0.06 * std::cos((since - rise) / 40'000.0);
        else
            envelope = 1 - smoothstep((since - rise - plateau) / static_cast<double>(foot.fallUs));
        force = foot.peak * envelope;
        // Progress runs from 0 to 1 over the step, moving the foot from its landing point by the
        // roll.
        const double progress = std::clamp(since / static_cast<double>(foot.endUs() - foot.startUs), 0.0, 1.0);
        position = std::clamp(foot.landing + foot.roll * progress, -1.0, 1.0);
        // The foot is released only on its arrow's first reading at or after the end. Its start
        // and peak remain and keep the neighbours ringing.
        if (t >= foot.endUs())
            foot.active = false;
    }
    // The shaking of the steps beside it, felt in the middle of the panel.
    double ring = 0;
    for (ArrowDirection neighbour : devices::adjacentArrows(static_cast<ArrowDirection>(arrow))) {
        const Foot& other = m_panels[static_cast<std::size_t>(neighbour)].foot;
        const qint64 since = t - other.startUs;
        // A peak of 0 marks a foot that never stepped. The ringing counts only within 400 ms of a
        // neighbour's start, looked up to the millisecond.
        if (other.peak > 0 && since >= 0 && since < kRingUs)
            ring += m_style.ringing * other.peak * ringTable()[static_cast<std::size_t>(since / 1000)];
    }
    // A panel shaken upwards only comes off its sensors: they lose its own small weight.
    ring = std::max(ring, -kPanelWeight);
    // Position -1 puts all the force on the left and +1 all on the right. Force 0.8 at position
    // 0.5 gives left 0.2 and right 0.6. The ringing is split evenly.
    std::array<double, 2> load = {force * (1 - position) / 2 + ring / 2,
                                  force * (1 + position) / 2 + ring / 2};
    std::array<double, 2> raw = {counts(arrow, 0, load[0], t), counts(arrow, 1, load[1], t)};
    // The swap comes after counts(), so each sensor keeps its own noise and faults and only the
    // inputs are crossed.
    if (panel.swapped && t >= panel.swappedFromUs)
        std::swap(raw[0], raw[1]);

    // The firmware's view, in single precision as the pad computes it.
    const SyntheticSensor& left = panel.sensors[0];
    const SyntheticSensor& right = panel.sensors[1];
    // Each share is the counts above the factory rest over the factory gain: raw 2000 with rest 50
    // and gain 3900 gives 0.5.
    const float leftShare = static_cast<float>((raw[0] - left.factoryRest) / left.factoryGain);
    const float rightShare = static_cast<float>((raw[1] - right.factoryRest) / right.factoryGain);
    float padForce = leftShare + rightShare;
    float padPosition = 0;
    // Below 0.02 the position stays 0, so a near-zero sum never divides. Force is clamped only
    // after the position has used the unclamped sum.
    if (padForce > 0.02f)
        padPosition = std::clamp((rightShare - leftShare) / padForce, -1.0f, 1.0f);
    padForce = std::clamp(padForce, 0.0f, 1.0f);
    // The trigger on curve(): 0.38 within 0.4 of the middle, rising to 0.5 at the edges.
    const double threshold = 0.38 + 0.12 * std::max(0.0, std::abs(padPosition) - 0.4) / 0.6;
    // Hysteresis: in the middle a press needs force above 0.43 and a release force below 0.33.
    // Between these the previous state holds.
    if (!panel.pressed && padForce > threshold + 0.05)
        panel.pressed = true;
    else if (panel.pressed && padForce < threshold - 0.05)
        panel.pressed = false;

    devices::RecordedReading reading;
    reading.timeUs = t;
    reading.arrow = static_cast<quint8>(arrow);
    reading.position = padPosition;
    reading.force = padForce;
    // The raw counts are reported after any swap, as the firmware saw them.
    reading.leftSensor = static_cast<quint16>(raw[0]);
    reading.rightSensor = static_cast<quint16>(raw[1]);
    reading.pressed = panel.pressed;
    return reading;
}

} // namespace vantrelle::testing
