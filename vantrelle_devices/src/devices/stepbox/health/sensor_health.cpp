#include "devices/stepbox/health/sensor_health.h"

#include "devices/stepbox/health/health_statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vantrelle::devices {

// How the readings are read (the README's "Pad health" says the same for users):
//
// A pad reports, besides its two raw 12-bit sensors, the force and position its firmware
// works out from them with each sensor's factory zero and gain. That relation is exact, so
// the factory calibration can be read back from any stretch of loaded readings. Everything
// else is measured on the sensors themselves: each one's resting reading and noise while
// its arrow and the arrows beside it have been at rest for a moment, and for every step the
// load each took at the step's peak, above its resting reading.
//
// The limits sit far from what healthy sensors show in play, so that hours of it raise
// nothing, and each finding waits for a minimum of steps or of time at rest.

using health::DriftLine;
using health::DriftWindow;
using health::FixedQueue;
using health::GainRatioTest;
using health::LineFit;
using health::RunningStats;
using health::StepLoads;

namespace {

constexpr double kNominalRest = 50;   // counts, until something better is known
constexpr double kNominalGain = 3900; // counts for a force of 1
constexpr int kTopOfRange = 4095;     // 12 bits
constexpr int kFloorCounts = 3;

// At rest: both sensors within the rest band of their resting readings for kSettleUs,
// and the arrows beside it too.
constexpr double kRestBandForce = 0.03;
constexpr double kRestBandNoises = 6;
constexpr qint64 kSettleUs = 250'000;
// Until a sensor's resting reading is known, the pad's own force says whether the arrow
// is at rest.
constexpr double kBootstrapForce = 0.05;
constexpr qint64 kRestKnownSamples = 32;
constexpr qint64 kRestAveraging = 256;
// A gap between two readings of an arrow longer than this is not counted as time at rest.
constexpr qint64 kLongestRestGapUs = 100'000;
// A reading at rest counts once this much rest has followed it: the first milliseconds of
// a step, on the arrow or beside it, are still within the rest band.
constexpr qint64 kConfirmRestUs = 60'000;
constexpr std::size_t kPendingRest = 512; // 60 ms of an arrow read 8500 times a second

// A step (see SensorHealth::kStepStartForce).
constexpr double kStepStartForce = SensorHealth::kStepStartForce;
constexpr double kStepEndForce = SensorHealth::kStepEndForce;
constexpr double kStepMinPeak = SensorHealth::kStepMinPeak;

// The factory calibration: fitted on readings whose force and position the firmware did
// not clamp, trusted once the fit is exact to a fraction of a count.
constexpr double kCalibrationLowForce = 0.1;
constexpr double kCalibrationHighForce = 0.98;
constexpr double kCalibrationEdge = 0.95;
constexpr qint64 kCalibrationReadings = 200;
constexpr qint64 kCalibrationEnough = 100'000;
constexpr qint64 kCalibrationRefresh = 1024;
constexpr double kCalibrationSpread = 0.03;
constexpr double kCalibrationRms = 0.75;

// Noise at rest: blocks of successive differences. Noisy: kNoisyRatio times the partner's
// or its own first figure, and kNoisyFloorCounts at least, over kNoisyBlocks blocks.
constexpr int kNoiseBlock = 500;
constexpr int kNoiseReferenceBlocks = 2;
constexpr double kNoisyRatio = 3;
constexpr double kNoisyFloorCounts = 4;
constexpr double kQuietestComparison = 0.5;
constexpr int kNoisyBlocks = 2;

// Drift: a line through the resting reading's last one-second bins, from a few seconds of
// rest (a guided check's opening rest, say) on.
constexpr int kDriftMinBins = 6;
constexpr double kDriftMinSeconds = 6;
constexpr double kLeastMargin = 0.02;

// Dead: a share of the load below kDeadShare over kDeadSteps steps in a row (a share of
// kAliveShare or more ends the run). Stuck: one value, to kFlatRange, across kFlatSteps
// steps of its partner; or high and still while its partner rests.
constexpr int kDeadSteps = 6;
constexpr double kDeadShare = 0.03;
constexpr double kAliveShare = 0.08;
constexpr int kFlatSteps = 6;
constexpr int kFlatRange = 1;
// A sensor whose noise has left it for this many readings says nothing about its resting
// reading: a value held from power-on is no zero.
constexpr qint64 kFlatRestReadings = 32;
constexpr double kFlatNearOwnRestForce = 0.01;
constexpr double kFlatNearOtherRestForce = 0.03;
constexpr double kHighForce = 0.1;
constexpr qint64 kHighAndStillUs = 5'000'000;
constexpr double kStillCounts = 3;

// Weak: a sensor giving less than kWeakRatio of its partner's response by the weighing of
// the two that makes the steps' forces most alike, and the steps saying so beyond doubt:
// weighed as if it gave just kWeakRatio, their forces still lean towards its partner's
// end by kWeakSureness standard errors, or by kWeakSettledSureness once kWeakSettledSteps
// steps have settled the figure (a few odd steps sway it less). That test leaves out the
// steps that would be lighter than kWeakStepPeak were the sensor just that weak: taps,
// mostly, as light and heavy feet mixed make the doubt last longer. The steps need not be
// spread evenly (a weak sensor makes the pad place steps towards its partner, and those
// on its own half read light); the weighing is shown once they spread kWeakPositionSpread.
constexpr double kWeakRatio = 0.45;
constexpr double kWeakLeastSteps = 12;
constexpr double kWeakSureness = 5;
constexpr double kWeakSettledSteps = 40;
constexpr double kWeakSettledSureness = 2;
constexpr double kWeakStepPeak = 0.3;
constexpr double kWeakPositionSpread = 0.2;

// Intermittent: a loaded sensor dropping to rest while its partner keeps its load,
// kIntermittentSpells times. Loaded means kLoadedForce, and kLoadedDrops times the level
// it must drop to: a noisy sensor's shaking makes no drop.
constexpr double kLoadedForce = 0.04;
constexpr double kLoadedDrops = 2;
constexpr double kLoadedShare = 0.2;
constexpr double kDropForce = 0.01;
constexpr double kDropNoises = 5;
constexpr double kAssumedNoise = 2;
constexpr double kPartnerLoadedForce = 0.08;
constexpr qint64 kLongestSpellUs = 300'000;
constexpr int kIntermittentSpells = 3;

// Swapped: each input rests at the other sensor's factory zero, the zeros far enough apart.
constexpr double kSwapMinGapCounts = 12;
constexpr double kSwapMinGapNoises = 8;
constexpr qint64 kSwapRestSamples = 500;

// What a sensor's summary says: judged once kJudgedSteps and kJudgedRestSeconds were seen,
// a drift given once measured over kSummaryDriftSeconds.
constexpr int kJudgedSteps = kDeadSteps;
constexpr double kJudgedRestSeconds = 4;
constexpr double kSummaryDriftSeconds = 60;

constexpr int kKinds = 7;

SensorSide sideAt(int index) {
    return index == 0 ? SensorSide::left : SensorSide::right;
}

// A reading at rest, waiting for the rest that follows it.
struct RestSample {
    qint64 timeUs = 0;
    qint64 gapUs = 0;            // since the arrow's reading before
    std::array<int, 2> raw{};
    std::array<int, 2> change{}; // since the arrow's reading before
    bool follows = false;        // the reading before was at rest too
    float force = 0;
};

// What one reading says of one sensor.
struct SensorNow {
    int raw = 0;
    double excess = 0; // counts above its resting reading
    double force = 0;  // the same in force
};

struct FactoryCalibration {
    double rest = 0; // counts with no load
    double gain = 0; // counts for a force of 1
};

// A finding as the detectors keep it, and what its words need besides its figures.
struct LatchedFinding {
    SensorFinding finding;
    QString stuckAt;
    bool atFloor = false;
    // A value held to the count says more than a share of the load near nothing: once
    // seen, it is the evidence shown.
    bool heldStill = false;
};

struct SensorTrack {
    // The scales of this sensor, kept up to date by refreshScales().
    double reference = kNominalRest; // what its excess is counted from
    double gain = kNominalGain;
    double perCount = 1 / kNominalGain;
    double restBand = kRestBandForce * kNominalGain;
    double dropLevel = kDropNoises * kAssumedNoise;
    bool stuck = false;
    bool broken = false; // stuck or dead

    qint64 atFloor = 0;
    qint64 atTop = 0;

    // At rest.
    double rest = 0;
    qint64 restSamples = 0;
    double diffSquares = 0;
    qint64 diffs = 0;
    double blockSquares = 0;
    double referenceSquares = 0;
    qint64 referenceDiffs = 0;
    int referenceBlocks = 0;
    std::optional<double> blockNoise;
    int highOwnBlocks = 0;
    int highPartnerBlocks = 0;
    DriftWindow drift;
    std::optional<DriftLine> lastDrift;

    // The factory calibration, read back.
    LineFit calibrationFit;
    std::optional<FactoryCalibration> factory;

    // The same value to a count.
    int flatLow = -1;
    int flatHigh = -1;
    qint64 flatSinceUs = 0;
    qint64 flatReadings = 0;
    int flatPartnerSteps = 0;
    bool partnerLoaded = false;
    qint64 partnerLoadedSinceUs = 0;

    // High and still while the partner rests.
    qint64 highSinceUs = -1;
    qint64 highReportedUs = 0;
    RunningStats highValues;

    // Dead by its share of the load.
    int lowShareSteps = 0;
    qint64 lowShareFromUs = 0;
    double lowShareMost = 0;

    // Dropping out while loaded.
    bool wasLoaded = false;
    double previousExcess = 0;
    double previousPartnerExcess = 0;
    bool inSpell = false;
    qint64 spellStartUs = 0;
    double spellExcessBefore = 0;
    double spellPartnerBefore = 0;
    int spells = 0;
    qint64 firstSpellUs = 0;
    qint64 longestSpellUs = 0;
    qint64 spellTimeUs = 0;
    int stepsWithSpells = 0;
    int lastSpellStep = -1;

    bool restKnown() const { return restSamples >= kRestKnownSamples; }
    std::optional<double> noise() const {
        if (diffs < 100)
            return std::nullopt;
        return std::sqrt(diffSquares / (2.0 * static_cast<double>(diffs)));
    }
};

struct ArrowTrack {
    bool seen = false;
    ArrowDirection direction = ArrowDirection::left;
    std::array<SensorTrack, 2> sensors;
    double lowestThreshold = SensorHealth::kAssumedLowestThreshold;
    bool hasCurve = false;

    qint64 readings = 0;
    qint64 lastUs = 0;
    qint64 lastBusyUs = 0;
    bool quiet = false;
    bool previousIdle = false;
    std::array<int, 2> previousRaw{};
    FixedQueue<RestSample, kPendingRest> pendingRest;
    qint64 idleUs = 0;
    double idleForce = 0;
    qint64 idleForceSamples = 0;
    int blockDiffs = 0;
    qint64 blockStartUs = 0; // the first rest reading of the block
    bool learningCalibration = true;

    bool inStep = false;
    qint64 stepStartUs = 0;
    double peakLoad = 0;
    std::array<double, 2> peakForce{};
    double peakPosition = 0;
    bool peakSaturated = false;
    int steps = 0;
    StepLoads stepLoads;
    qint64 weighedSinceUs = 0; // the first of those steps
    std::optional<double> gainRatio;
    GainRatioTest leftWeaker{kWeakRatio, kWeakStepPeak};
    GainRatioTest rightWeaker{1 / kWeakRatio, kWeakStepPeak};

    bool anyStuck() const { return sensors[0].stuck || sensors[1].stuck; }
    bool anyBroken() const { return sensors[0].broken || sensors[1].broken; }
    double idleSeconds() const { return static_cast<double>(idleUs) / 1e6; }
};

QString arrowWords(ArrowDirection arrow) {
    return directionName(arrow) + QStringLiteral(" arrow");
}

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

QString percent(double share) {
    return QString::number(qRound(share * 100)) + QLatin1Char('%');
}

} // namespace

QString sideName(SensorSide side) {
    return side == SensorSide::left ? QStringLiteral("left") : QStringLiteral("right");
}

QString faultName(SensorFault fault) {
    switch (fault) {
    case SensorFault::dead:
        return QStringLiteral("dead");
    case SensorFault::stuck:
        return QStringLiteral("stuck");
    case SensorFault::noisy:
        return QStringLiteral("noisy");
    case SensorFault::drifting:
        return QStringLiteral("drifting");
    case SensorFault::weak:
        return QStringLiteral("weak");
    case SensorFault::swapped:
        return QStringLiteral("swapped");
    case SensorFault::intermittent:
        return QStringLiteral("intermittent");
    }
    return {};
}

struct SensorHealth::Tracks {
    std::array<ArrowTrack, 4> arrows;
    // Apart from the tracks, which every reading goes through.
    std::array<std::array<std::array<std::optional<LatchedFinding>, kKinds>, 2>, 4> latched;

    void add(const RecordedReading& reading);
    std::vector<SensorFinding> findings() const;

private:
    // Every reading goes through these.
    void atRest(ArrowTrack& arrow, const RestSample& sample);
    void watchFlat(ArrowTrack& arrow, int side, const std::array<SensorNow, 2>& now, qint64 timeUs);
    void watchHighAndStill(ArrowTrack& arrow, int side, const std::array<SensorNow, 2>& now,
                           bool neighboursQuiet, qint64 timeUs);
    void watchDropouts(ArrowTrack& arrow, int side, const std::array<SensorNow, 2>& now,
                       qint64 timeUs);

    // The rest runs now and then (a step's end, a full block or bin, a finding), out of the
    // way of the above: kept apart, they keep the per-reading path small.
    Q_NEVER_INLINE void refreshScales(ArrowTrack& arrow);
    Q_NEVER_INLINE void learnCalibration(ArrowTrack& arrow, const RecordedReading& reading);
    Q_NEVER_INLINE void judgeNoise(ArrowTrack& arrow);
    Q_NEVER_INLINE void judgeDrift(ArrowTrack& arrow, int side);
    Q_NEVER_INLINE void endStep(ArrowTrack& arrow, qint64 timeUs);
    void judgeWeak(ArrowTrack& arrow, qint64 timeUs);
    void judgeSwap(ArrowTrack& arrow, qint64 timeUs);
    Q_NEVER_INLINE void reportFlat(ArrowTrack& arrow, int side, qint64 timeUs);
    Q_NEVER_INLINE void reportHighAndStill(ArrowTrack& arrow, int side, qint64 timeUs);
    Q_NEVER_INLINE void countDropout(ArrowTrack& arrow, int side, qint64 timeUs);
    Q_NEVER_INLINE void reportLowShare(ArrowTrack& arrow, int side, qint64 timeUs);

    LatchedFinding& latch(ArrowTrack& arrow, int side, SensorFault kind, qint64 fromUs);
    SensorFinding& findingFor(ArrowTrack& arrow, int side, SensorFault kind, qint64 fromUs) {
        return latch(arrow, side, kind, fromUs).finding;
    }
};

void SensorHealth::Tracks::refreshScales(ArrowTrack& arrow) {
    for (int side = 0; side < 2; ++side) {
        SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
        const SensorTrack& partner = arrow.sensors[static_cast<std::size_t>(1 - side)];
        if (sensor.restKnown())
            sensor.reference = sensor.rest;
        else if (sensor.factory)
            sensor.reference = sensor.factory->rest;
        else if (partner.restKnown())
            sensor.reference = partner.rest;
        else
            sensor.reference = kNominalRest;
        sensor.gain = sensor.factory ? sensor.factory->gain : kNominalGain;
        sensor.perCount = 1 / sensor.gain;
        sensor.restBand = std::max(kRestBandForce * sensor.gain,
                                   kRestBandNoises * sensor.blockNoise.value_or(0));
        sensor.dropLevel = std::max(kDropForce * sensor.gain,
                                    kDropNoises * sensor.blockNoise.value_or(kAssumedNoise));
        const auto& kinds = latched[static_cast<std::size_t>(arrow.direction)][static_cast<std::size_t>(side)];
        sensor.stuck = kinds[static_cast<std::size_t>(SensorFault::stuck)].has_value();
        sensor.broken = sensor.stuck || kinds[static_cast<std::size_t>(SensorFault::dead)].has_value();
    }
}

void SensorHealth::Tracks::learnCalibration(ArrowTrack& arrow, const RecordedReading& reading) {
    const double force = reading.force;
    const double position = reading.position;
    if (!(force > kCalibrationLowForce && force < kCalibrationHighForce &&
          std::abs(position) < kCalibrationEdge))
        return;
    // What the firmware made of each sensor: force = left' + right', position =
    // (right' - left') / force.
    const std::array<double, 2> share = {force * (1 - position) / 2, force * (1 + position) / 2};
    const std::array<int, 2> raw = {reading.leftSensor, reading.rightSensor};
    bool refreshed = false;
    for (int side = 0; side < 2; ++side) {
        SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
        LineFit& fit = sensor.calibrationFit;
        fit.add(share[static_cast<std::size_t>(side)], raw[static_cast<std::size_t>(side)]);
        if (fit.count() % kCalibrationRefresh != kCalibrationReadings % kCalibrationRefresh)
            continue;
        refreshed = true;
        if (fit.spreadX() >= kCalibrationSpread && fit.residualRms() <= kCalibrationRms && fit.slope() > 0)
            sensor.factory = FactoryCalibration{fit.intercept(), fit.slope()};
        else
            sensor.factory.reset();
    }
    if (refreshed)
        refreshScales(arrow);
    arrow.learningCalibration = arrow.sensors[0].calibrationFit.count() < kCalibrationEnough ||
                                arrow.sensors[1].calibrationFit.count() < kCalibrationEnough;
}

LatchedFinding& SensorHealth::Tracks::latch(ArrowTrack& arrow, int side, SensorFault kind,
                                            qint64 fromUs) {
    std::optional<LatchedFinding>& slot =
        latched[static_cast<std::size_t>(arrow.direction)][static_cast<std::size_t>(side)]
               [static_cast<std::size_t>(kind)];
    if (!slot) {
        slot.emplace();
        slot->finding.kind = kind;
        slot->finding.arrow = arrow.direction;
        slot->finding.side = sideAt(side);
        slot->finding.fromUs = fromUs;
        if (kind == SensorFault::dead || kind == SensorFault::stuck)
            refreshScales(arrow);
    }
    return *slot;
}

void SensorHealth::Tracks::add(const RecordedReading& reading) {
    if (reading.arrow >= arrows.size())
        return;
    ArrowTrack& arrow = arrows[reading.arrow];
    const qint64 t = reading.timeUs;
    if (!arrow.seen) {
        arrow.seen = true;
        arrow.lastBusyUs = t;
        arrow.lastUs = t;
    }
    ++arrow.readings;
    const std::array<int, 2> raw = {reading.leftSensor, reading.rightSensor};
    std::array<SensorNow, 2> now;
    for (int side = 0; side < 2; ++side) {
        SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
        SensorNow& its = now[static_cast<std::size_t>(side)];
        its.raw = raw[static_cast<std::size_t>(side)];
        its.excess = its.raw - sensor.reference;
        its.force = its.excess * sensor.perCount;
        sensor.atFloor += its.raw <= kFloorCounts ? 1 : 0;
        sensor.atTop += its.raw >= kTopOfRange ? 1 : 0;
    }
    if (arrow.learningCalibration)
        learnCalibration(arrow, reading);

    // At rest: nothing on the arrow for a moment. A stuck sensor says nothing about that,
    // and makes the pad report the arrow pressed.
    bool busy = reading.pressed && !arrow.anyStuck();
    for (int side = 0; side < 2 && !busy; ++side) {
        const SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
        if (sensor.stuck)
            continue;
        if (sensor.restKnown())
            busy = std::abs(now[static_cast<std::size_t>(side)].excess) > sensor.restBand;
        else
            busy = !(std::abs(reading.force) < kBootstrapForce);
    }
    const std::array<ArrowDirection, 2> neighbours = adjacentArrows(arrow.direction);
    if (busy) {
        // What seemed rest just before was this step, or the shaking it sends next door.
        arrow.lastBusyUs = t;
        arrow.pendingRest.clear();
        for (ArrowDirection neighbour : neighbours)
            arrows[static_cast<std::size_t>(neighbour)].pendingRest.clear();
    }
    arrow.quiet = !busy && t - arrow.lastBusyUs >= kSettleUs;
    bool neighboursQuiet = true;
    for (ArrowDirection neighbour : neighbours) {
        const ArrowTrack& other = arrows[static_cast<std::size_t>(neighbour)];
        neighboursQuiet = neighboursQuiet && (!other.seen || other.quiet);
    }
    const bool idle = arrow.quiet && neighboursQuiet;
    if (idle) {
        if (arrow.pendingRest.full()) {
            atRest(arrow, arrow.pendingRest.front());
            arrow.pendingRest.pop();
        }
        arrow.pendingRest.push({t, t - arrow.lastUs, raw,
                                {raw[0] - arrow.previousRaw[0], raw[1] - arrow.previousRaw[1]},
                                arrow.previousIdle, reading.force});
    }
    while (!arrow.pendingRest.empty() && arrow.pendingRest.front().timeUs <= t - kConfirmRestUs) {
        atRest(arrow, arrow.pendingRest.front());
        arrow.pendingRest.pop();
    }
    arrow.previousIdle = idle;
    arrow.previousRaw = raw;

    for (int side = 0; side < 2; ++side) {
        watchFlat(arrow, side, now, t);
        watchHighAndStill(arrow, side, now, neighboursQuiet, t);
        if (!arrow.anyBroken())
            watchDropouts(arrow, side, now, t);
    }

    // Steps, on the load of the sensors that still say something.
    double load = 0;
    for (int side = 0; side < 2; ++side) {
        if (!arrow.sensors[static_cast<std::size_t>(side)].stuck)
            load += std::max(0.0, now[static_cast<std::size_t>(side)].force);
    }
    if (!arrow.inStep && load >= kStepStartForce) {
        arrow.inStep = true;
        arrow.stepStartUs = t;
        arrow.peakLoad = 0;
    }
    if (arrow.inStep) {
        if (load > arrow.peakLoad) {
            arrow.peakLoad = load;
            arrow.peakForce = {std::max(0.0, now[0].force), std::max(0.0, now[1].force)};
            arrow.peakPosition = std::isfinite(reading.position) ? reading.position : 0;
            arrow.peakSaturated = raw[0] >= kTopOfRange || raw[1] >= kTopOfRange;
        }
        if (load < kStepEndForce) {
            arrow.inStep = false;
            endStep(arrow, t);
        }
    }
    arrow.lastUs = t;
}

void SensorHealth::Tracks::atRest(ArrowTrack& arrow, const RestSample& sample) {
    const bool consecutive = sample.follows;
    if (consecutive)
        arrow.idleUs += std::clamp(sample.gapUs, qint64{0}, kLongestRestGapUs);
    if (std::isfinite(sample.force)) {
        ++arrow.idleForceSamples;
        arrow.idleForce += (sample.force - arrow.idleForce) /
                           static_cast<double>(std::min(arrow.idleForceSamples, kRestAveraging));
    }
    bool newlyKnown = false;
    for (int side = 0; side < 2; ++side) {
        SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
        // What a stuck sensor holds is no resting reading, nor what one without noise does.
        if (sensor.stuck || sensor.flatReadings >= kFlatRestReadings)
            continue;
        const int value = sample.raw[static_cast<std::size_t>(side)];
        ++sensor.restSamples;
        sensor.rest += (value - sensor.rest) /
                       static_cast<double>(std::min(sensor.restSamples, kRestAveraging));
        if (sensor.restKnown())
            sensor.reference = sensor.rest;
        newlyKnown = newlyKnown || sensor.restSamples == kRestKnownSamples;
        if (consecutive) {
            const double d = sample.change[static_cast<std::size_t>(side)];
            sensor.diffSquares += d * d;
            ++sensor.diffs;
            sensor.blockSquares += d * d;
        }
        if (sensor.drift.add(sample.timeUs, value))
            judgeDrift(arrow, side);
    }
    if (newlyKnown)
        refreshScales(arrow);
    if (consecutive && arrow.blockDiffs == 0)
        arrow.blockStartUs = sample.timeUs;
    if (consecutive && ++arrow.blockDiffs == kNoiseBlock) {
        judgeNoise(arrow);
        arrow.blockDiffs = 0;
    }
}

void SensorHealth::Tracks::judgeNoise(ArrowTrack& arrow) {
    std::array<double, 2> noise{};
    for (int side = 0; side < 2; ++side) {
        SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
        noise[static_cast<std::size_t>(side)] = std::sqrt(sensor.blockSquares / (2.0 * kNoiseBlock));
        sensor.blockNoise = noise[static_cast<std::size_t>(side)];
    }
    for (int side = 0; side < 2; ++side) {
        SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
        const SensorTrack& partner = arrow.sensors[static_cast<std::size_t>(1 - side)];
        const double own = noise[static_cast<std::size_t>(side)];
        const double other = noise[static_cast<std::size_t>(1 - side)];
        std::optional<double> earlier;
        if (sensor.referenceBlocks >= kNoiseReferenceBlocks)
            earlier = std::sqrt(sensor.referenceSquares / (2.0 * static_cast<double>(sensor.referenceDiffs)));
        const bool loud = own >= kNoisyFloorCounts && !sensor.broken;
        const bool overPartner = loud && !partner.broken && other >= kQuietestComparison &&
                                 own >= kNoisyRatio * other;
        const bool overItself = loud && earlier && *earlier >= kQuietestComparison &&
                                own >= kNoisyRatio * *earlier;
        sensor.highPartnerBlocks = overPartner ? sensor.highPartnerBlocks + 1 : 0;
        sensor.highOwnBlocks = overItself ? sensor.highOwnBlocks + 1 : 0;
        if (sensor.referenceBlocks < kNoiseReferenceBlocks) {
            sensor.referenceSquares += sensor.blockSquares;
            sensor.referenceDiffs += kNoiseBlock;
            ++sensor.referenceBlocks;
        }
        if (sensor.highPartnerBlocks < kNoisyBlocks && sensor.highOwnBlocks < kNoisyBlocks)
            continue;
        const bool againstPartner = sensor.highPartnerBlocks >= kNoisyBlocks;
        const double base = againstPartner ? other : *earlier;
        const double ratio = own / base;
        const int blocks = std::max(sensor.highPartnerBlocks, sensor.highOwnBlocks);
        // From the block just measured: the first that was loud may have begun before the
        // sensor went wrong.
        SensorFinding& finding = findingFor(arrow, side, SensorFault::noisy, arrow.blockStartUs);
        finding.toUs = arrow.lastUs;
        finding.idleSeconds = arrow.idleSeconds();
        finding.steps = arrow.steps;
        finding.confidence = std::min(0.99, 0.55 + 0.1 * (ratio - kNoisyRatio) + 0.05 * blocks);
        finding.figures = {{QStringLiteral("noise"), own, QStringLiteral("counts")},
                           {againstPartner ? QStringLiteral("partnerNoise") : QStringLiteral("earlierNoise"),
                            base, QStringLiteral("counts")},
                           {QStringLiteral("ratio"), ratio, QString()},
                           {QStringLiteral("restSeconds"), arrow.idleSeconds(), QStringLiteral("s")}};
        finding.evidence =
            QStringLiteral("At rest it shakes by %1 counts (standard deviation), %2 times %3 "
                           "(%4 counts); over %5 times is a fault. Measured over %6 s with the "
                           "%7 and the arrows beside it at rest.")
                .arg(fixed(own, 1), fixed(ratio, 1),
                     againstPartner ? QStringLiteral("its partner's") : QStringLiteral("its own earlier figure"),
                     fixed(base, 1), fixed(kNoisyRatio, 0), fixed(arrow.idleSeconds(), 0),
                     arrowWords(arrow.direction));
    }
    for (SensorTrack& sensor : arrow.sensors)
        sensor.blockSquares = 0;
    refreshScales(arrow);
}

void SensorHealth::Tracks::judgeDrift(ArrowTrack& arrow, int side) {
    SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
    sensor.lastDrift = sensor.drift.line(kDriftMinBins, kDriftMinSeconds);
    if (!sensor.lastDrift || sensor.broken)
        return;
    const DriftLine& line = *sensor.lastDrift;
    // The room between the arrow's force at rest and the lowest force its curve presses
    // at: a resting reading moving up eats it (in the end the arrow presses by itself),
    // one moving down adds as much to every step's threshold.
    const double margin = std::max(kLeastMargin, arrow.lowestThreshold - arrow.idleForce);
    const double limitPerHour = margin * sensor.gain;
    const double rate = std::abs(line.perHour);
    if (rate < limitPerHour || rate - 3 * line.errorPerHour < 0.5 * limitPerHour)
        return;
    const double forcePerHour = line.perHour / sensor.gain;
    const double minutes = 60 * margin / std::abs(forcePerHour);
    SensorFinding& finding = findingFor(arrow, side, SensorFault::drifting,
                                        arrow.lastUs - static_cast<qint64>(line.spanSeconds * 1e6));
    finding.toUs = arrow.lastUs;
    finding.idleSeconds = arrow.idleSeconds();
    finding.steps = arrow.steps;
    finding.confidence = std::min(0.99, 0.6 + 0.3 * (1 - minutes / 60) + 0.002 * line.bins);
    finding.figures = {{QStringLiteral("driftPerHour"), line.perHour, QStringLiteral("counts/h")},
                       {QStringLiteral("forcePerHour"), forcePerHour, QStringLiteral("force/h")},
                       {QStringLiteral("margin"), margin, QStringLiteral("force")},
                       {QStringLiteral("minutesToCurve"), minutes, QStringLiteral("min")},
                       {QStringLiteral("spanSeconds"), line.spanSeconds, QStringLiteral("s")}};
    finding.evidence =
        QStringLiteral("Its reading at rest moves %1 counts an hour (%2 of force an hour), "
                       "measured over %3 s; the %4's curve leaves %5 between rest and its lowest "
                       "threshold%6, used up in %7 minutes.")
            .arg(fixed(line.perHour, 0), fixed(forcePerHour, 2), fixed(line.spanSeconds, 0),
                 arrowWords(arrow.direction), fixed(margin, 2),
                 arrow.hasCurve ? QString()
                                : QStringLiteral(" (no curve known: %1 assumed)")
                                      .arg(fixed(SensorHealth::kAssumedLowestThreshold, 2)),
                 fixed(minutes, 0));
}

void SensorHealth::Tracks::watchFlat(ArrowTrack& arrow, int side, const std::array<SensorNow, 2>& now,
                                     qint64 timeUs) {
    SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
    const int raw = now[static_cast<std::size_t>(side)].raw;
    if (sensor.flatLow < 0 || std::max(sensor.flatHigh, raw) - std::min(sensor.flatLow, raw) > kFlatRange) {
        sensor.flatLow = raw;
        sensor.flatHigh = raw;
        sensor.flatSinceUs = timeUs;
        sensor.flatReadings = 0;
        sensor.flatPartnerSteps = 0;
    } else {
        sensor.flatLow = std::min(sensor.flatLow, raw);
        sensor.flatHigh = std::max(sensor.flatHigh, raw);
    }
    ++sensor.flatReadings;
    // The partner's steps, on its own load.
    const double partnerLoad = now[static_cast<std::size_t>(1 - side)].force;
    if (!sensor.partnerLoaded && partnerLoad >= kStepStartForce) {
        sensor.partnerLoaded = true;
        sensor.partnerLoadedSinceUs = timeUs;
    } else if (sensor.partnerLoaded && partnerLoad < kStepEndForce) {
        sensor.partnerLoaded = false;
        if (sensor.flatSinceUs > sensor.partnerLoadedSinceUs)
            return;
        ++sensor.flatPartnerSteps;
        if (sensor.flatPartnerSteps >= kFlatSteps && !arrow.sensors[static_cast<std::size_t>(1 - side)].stuck)
            reportFlat(arrow, side, timeUs);
    }
}

void SensorHealth::Tracks::reportFlat(ArrowTrack& arrow, int side, qint64 timeUs) {
    const SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
    const int value = sensor.flatLow;
    // Where it sits tells a dead sensor (at its resting value, or at nothing at all) from
    // one stuck somewhere else.
    const double nearBand = (sensor.restKnown() ? kFlatNearOwnRestForce : kFlatNearOtherRestForce) * sensor.gain;
    const bool atFloor = value <= kFloorCounts;
    const bool atTop = value >= kTopOfRange;
    // Once named, the sensor keeps its name as the evidence grows.
    const bool dead = !sensor.stuck && !atTop && (atFloor || std::abs(value - sensor.reference) <= nearBand);
    const double seconds = static_cast<double>(timeUs - sensor.flatSinceUs) / 1e6;
    const int partnerSteps = sensor.flatPartnerSteps;
    LatchedFinding& latched = latch(arrow, side, dead ? SensorFault::dead : SensorFault::stuck,
                                    sensor.flatSinceUs);
    latched.atFloor = atFloor;
    latched.stuckAt = QString::number(value);
    latched.heldStill = true;
    SensorFinding& finding = latched.finding;
    finding.toUs = timeUs;
    finding.steps = partnerSteps;
    finding.idleSeconds = arrow.idleSeconds();
    finding.confidence = std::min(0.99, 0.8 + 0.02 * (partnerSteps - kFlatSteps));
    finding.figures = {{QStringLiteral("value"), static_cast<double>(value), QStringLiteral("counts")},
                       {QStringLiteral("partnerSteps"), static_cast<double>(partnerSteps), QString()},
                       {QStringLiteral("seconds"), seconds, QStringLiteral("s")}};
    QString where;
    if (atFloor)
        where = QStringLiteral(", the bottom of its range,");
    else if (atTop)
        where = QStringLiteral(", the top of its range,");
    else if (dead)
        where = QStringLiteral(", its resting value,");
    finding.evidence =
        QStringLiteral("It read %1%2 without a count of change for %3 s, through %4 steps that "
                       "loaded its partner; a working sensor moves with every step and with its "
                       "own noise.")
            .arg(value)
            .arg(where, fixed(seconds, 1))
            .arg(partnerSteps);
}

void SensorHealth::Tracks::watchHighAndStill(ArrowTrack& arrow, int side,
                                             const std::array<SensorNow, 2>& now,
                                             bool neighboursQuiet, qint64 timeUs) {
    SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
    const SensorTrack& partner = arrow.sensors[static_cast<std::size_t>(1 - side)];
    const bool high = now[static_cast<std::size_t>(side)].force >= kHighForce && neighboursQuiet &&
                      !partner.stuck &&
                      std::abs(now[static_cast<std::size_t>(1 - side)].excess) <= partner.restBand;
    if (!high) {
        sensor.highSinceUs = -1;
        return;
    }
    if (sensor.highSinceUs < 0) {
        sensor.highSinceUs = timeUs;
        sensor.highValues.reset();
    }
    sensor.highValues.add(now[static_cast<std::size_t>(side)].raw);
    // A foot resting on one edge sways by far more than this.
    const double still = std::max(kStillCounts, 2 * partner.blockNoise.value_or(0));
    if (timeUs - sensor.highSinceUs >= kHighAndStillUs && timeUs - sensor.highReportedUs >= 1'000'000 &&
        sensor.highValues.deviation() <= still) {
        sensor.highReportedUs = timeUs;
        reportHighAndStill(arrow, side, timeUs);
    }
}

void SensorHealth::Tracks::reportHighAndStill(ArrowTrack& arrow, int side, qint64 timeUs) {
    const SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
    const SensorTrack& partner = arrow.sensors[static_cast<std::size_t>(1 - side)];
    const double seconds = static_cast<double>(timeUs - sensor.highSinceUs) / 1e6;
    const double level = sensor.highValues.mean();
    const double deviation = sensor.highValues.deviation();
    const double load = (level - sensor.reference) / sensor.gain;
    LatchedFinding& latched = latch(arrow, side, SensorFault::stuck, sensor.highSinceUs);
    latched.stuckAt = fixed(level, 0);
    latched.heldStill = true;
    SensorFinding& finding = latched.finding;
    finding.toUs = timeUs;
    finding.steps = arrow.steps;
    finding.idleSeconds = arrow.idleSeconds();
    finding.confidence = std::min(0.95, 0.7 + 0.01 * (seconds - kHighAndStillUs / 1e6));
    finding.figures = {{QStringLiteral("value"), level, QStringLiteral("counts")},
                       {QStringLiteral("deviation"), deviation, QStringLiteral("counts")},
                       {QStringLiteral("partnerRest"), partner.reference, QStringLiteral("counts")},
                       {QStringLiteral("seconds"), seconds, QStringLiteral("s")}};
    finding.evidence =
        QStringLiteral("It held %1 (give or take %2) for %3 s while its partner rested at %4 "
                       "and no arrow beside it was stepped on: a load of %5 with nobody on it.")
            .arg(fixed(level, 0), fixed(deviation, 1), fixed(seconds, 1), fixed(partner.reference, 0),
                 fixed(load, 2));
}

void SensorHealth::Tracks::watchDropouts(ArrowTrack& arrow, int side,
                                         const std::array<SensorNow, 2>& now, qint64 timeUs) {
    SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
    const SensorNow& own = now[static_cast<std::size_t>(side)];
    const SensorNow& other = now[static_cast<std::size_t>(1 - side)];
    if (!sensor.inSpell) {
        if (sensor.wasLoaded && own.excess <= sensor.dropLevel && other.force >= kPartnerLoadedForce &&
            other.excess >= 0.6 * sensor.previousPartnerExcess &&
            other.excess <= 1.6 * sensor.previousPartnerExcess) {
            sensor.inSpell = true;
            sensor.spellStartUs = timeUs;
            sensor.spellExcessBefore = sensor.previousExcess;
            sensor.spellPartnerBefore = sensor.previousPartnerExcess;
        }
    } else if (other.excess < 0.5 * sensor.spellPartnerBefore || other.excess > 2 * sensor.spellPartnerBefore ||
               timeUs - sensor.spellStartUs > kLongestSpellUs) {
        // The step ended, or the foot moved, or the sensor stays down: no dropout.
        sensor.inSpell = false;
    } else if (own.excess >= 0.5 * sensor.spellExcessBefore) {
        sensor.inSpell = false;
        countDropout(arrow, side, timeUs);
    }
    const double otherForce = std::max(0.0, other.force);
    sensor.wasLoaded = own.force >= kLoadedForce && own.force >= kLoadedShare * (own.force + otherForce) &&
                       own.excess >= kLoadedDrops * sensor.dropLevel;
    sensor.previousExcess = own.excess;
    sensor.previousPartnerExcess = other.excess;
}

void SensorHealth::Tracks::countDropout(ArrowTrack& arrow, int side, qint64 timeUs) {
    SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
    const qint64 length = timeUs - sensor.spellStartUs;
    if (sensor.spells == 0)
        sensor.firstSpellUs = sensor.spellStartUs;
    ++sensor.spells;
    sensor.spellTimeUs += length;
    sensor.longestSpellUs = std::max(sensor.longestSpellUs, length);
    if (sensor.lastSpellStep != arrow.steps) {
        ++sensor.stepsWithSpells;
        sensor.lastSpellStep = arrow.steps;
    }
    if (sensor.spells < kIntermittentSpells)
        return;
    const double meanMs = static_cast<double>(sensor.spellTimeUs) / 1000.0 / sensor.spells;
    const double longestMs = static_cast<double>(sensor.longestSpellUs) / 1000.0;
    SensorFinding& finding = findingFor(arrow, side, SensorFault::intermittent, sensor.firstSpellUs);
    finding.toUs = timeUs;
    finding.steps = sensor.stepsWithSpells;
    finding.idleSeconds = arrow.idleSeconds();
    finding.confidence = std::min(0.99, 0.6 + 0.05 * (sensor.spells - kIntermittentSpells));
    finding.figures = {{QStringLiteral("dropouts"), static_cast<double>(sensor.spells), QString()},
                       {QStringLiteral("meanMs"), meanMs, QStringLiteral("ms")},
                       {QStringLiteral("longestMs"), longestMs, QStringLiteral("ms")},
                       {QStringLiteral("stepsWithDropouts"), static_cast<double>(sensor.stepsWithSpells), QString()}};
    finding.evidence =
        QStringLiteral("While loaded it fell to its resting value %1 times (%2 ms on average, "
                       "the longest %3 ms) in %4 steps, each time while its partner kept its "
                       "load: a contact that opens and closes.")
            .arg(sensor.spells)
            .arg(fixed(meanMs, 0), fixed(longestMs, 0))
            .arg(sensor.stepsWithSpells);
}

void SensorHealth::Tracks::endStep(ArrowTrack& arrow, qint64 timeUs) {
    const std::array<double, 2>& force = arrow.peakForce;
    const double total = force[0] + force[1];
    // Beside a stuck sensor, a share of the load means nothing. A light step counts here:
    // at a dead sensor's end the foot leaves its partner little more than a tenth, and
    // no neighbour's shaking loads one sensor of a pair alone.
    for (int side = 0; side < 2 && !arrow.anyStuck(); ++side) {
        SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
        const double share = force[static_cast<std::size_t>(side)] / total;
        if (share < kDeadShare && force[static_cast<std::size_t>(1 - side)] >= kStepStartForce) {
            if (sensor.lowShareSteps == 0) {
                sensor.lowShareFromUs = arrow.stepStartUs;
                sensor.lowShareMost = 0;
            }
            ++sensor.lowShareSteps;
            sensor.lowShareMost = std::max(sensor.lowShareMost, share);
        } else if (share >= kAliveShare) {
            sensor.lowShareSteps = 0;
        }
        if (sensor.lowShareSteps >= kDeadSteps)
            reportLowShare(arrow, side, timeUs);
    }
    if (arrow.peakLoad < kStepMinPeak)
        return;
    ++arrow.steps;
    if (!arrow.peakSaturated && !arrow.anyBroken()) {
        if (arrow.stepLoads.steps() == 0)
            arrow.weighedSinceUs = arrow.stepStartUs;
        arrow.stepLoads.add(force[0], force[1], arrow.peakPosition);
        arrow.leftWeaker.add(force[0], force[1]);
        arrow.rightWeaker.add(force[0], force[1]);
        judgeWeak(arrow, timeUs);
    }
    if (arrow.steps % 8 == 0)
        judgeSwap(arrow, timeUs);
}

void SensorHealth::Tracks::reportLowShare(ArrowTrack& arrow, int side, qint64 timeUs) {
    const SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
    const double atFloor = arrow.readings > 0 ? static_cast<double>(sensor.atFloor) / arrow.readings : 0;
    LatchedFinding& latched = latch(arrow, side, SensorFault::dead, sensor.lowShareFromUs);
    latched.atFloor = latched.atFloor || atFloor > 0.5;
    if (latched.heldStill)
        return;
    SensorFinding& finding = latched.finding;
    finding.toUs = timeUs;
    finding.steps = std::max(finding.steps, sensor.lowShareSteps);
    finding.idleSeconds = arrow.idleSeconds();
    finding.confidence = std::min(0.99, 0.8 + 0.02 * (sensor.lowShareSteps - kDeadSteps));
    finding.figures = {{QStringLiteral("share"), sensor.lowShareMost, QStringLiteral("of the load")},
                       {QStringLiteral("expectedShare"), 0.5, QStringLiteral("of the load")},
                       {QStringLiteral("steps"), static_cast<double>(sensor.lowShareSteps), QString()},
                       {QStringLiteral("timeAtFloor"), atFloor, QString()}};
    finding.evidence =
        QStringLiteral("Over the last %1 steps on the %2 it took at most %3 of the load (a "
                       "working sensor takes about half, all of it with the foot on its side) "
                       "while its partner took the rest; the pad placed every one of those steps "
                       "at the far %4 edge.%5")
            .arg(sensor.lowShareSteps)
            .arg(arrowWords(arrow.direction), percent(sensor.lowShareMost), sideName(sideAt(1 - side)),
                 atFloor > 0.5 ? QStringLiteral(" It sat at the bottom of its range for %1 of its "
                                                "readings.")
                                     .arg(percent(atFloor))
                               : QString());
}

void SensorHealth::Tracks::judgeWeak(ArrowTrack& arrow, qint64 timeUs) {
    const StepLoads& loads = arrow.stepLoads;
    if (loads.steps() < kWeakLeastSteps)
        return;
    const std::optional<double> estimate = loads.gainRatio();
    if (!estimate)
        return;
    // Steps bunched in one place weigh the two sensors poorly: the estimate is shown once
    // they spread, or once the test below is sure of it.
    if (loads.positionSpread() >= kWeakPositionSpread)
        arrow.gainRatio = estimate;
    const double ratio = *estimate;
    if (ratio >= kWeakRatio && ratio <= 1 / kWeakRatio)
        return;
    const int side = ratio < kWeakRatio ? 0 : 1;
    const GainRatioTest& test = side == 0 ? arrow.leftWeaker : arrow.rightWeaker;
    const auto trend = test.trend();
    const double sureness = test.steps() >= kWeakSettledSteps ? kWeakSettledSureness : kWeakSureness;
    if (!trend || (side == 0 ? -*trend : *trend) < sureness)
        return;
    arrow.gainRatio = estimate;
    // This sensor's response against its partner's for the same load.
    const double relative = side == 0 ? ratio : 1 / ratio;
    const double middleShare = relative / (1 + relative);
    SensorFinding& finding = findingFor(arrow, side, SensorFault::weak, arrow.weighedSinceUs);
    finding.toUs = timeUs;
    finding.steps = qRound(loads.steps());
    finding.idleSeconds = arrow.idleSeconds();
    finding.confidence = std::min(0.95, 0.5 + (kWeakRatio - relative) / kWeakRatio + 0.001 * loads.steps());
    finding.figures = {{QStringLiteral("response"), relative, QStringLiteral("of its partner's")},
                       {QStringLiteral("shareAtMiddle"), middleShare, QStringLiteral("of the load")},
                       {QStringLiteral("expectedShareAtMiddle"), 0.5, QStringLiteral("of the load")},
                       {QStringLiteral("steps"), loads.steps(), QString()}};
    finding.evidence =
        QStringLiteral("For the same foot it gives %1 of what its partner gives (calibrated, "
                       "they give the same): a foot in the middle of the panel puts %2 of the "
                       "load on it instead of half, and steps on its side read light. From %3 "
                       "steps spread across the panel.")
            .arg(percent(relative), percent(middleShare))
            .arg(qRound(loads.steps()));
}

void SensorHealth::Tracks::judgeSwap(ArrowTrack& arrow, qint64 timeUs) {
    const SensorTrack& left = arrow.sensors[0];
    const SensorTrack& right = arrow.sensors[1];
    if (!left.factory || !right.factory || arrow.anyBroken() ||
        left.restSamples < kSwapRestSamples || right.restSamples < kSwapRestSamples)
        return;
    // The pad was calibrated with each sensor on its own input. With the two exchanged,
    // each input rests at the other sensor's factory zero: that shows when the zeros are
    // apart.
    const double gap = std::abs(left.factory->rest - right.factory->rest);
    const double noise = std::max(left.blockNoise.value_or(0), right.blockNoise.value_or(0));
    if (gap < std::max(kSwapMinGapCounts, kSwapMinGapNoises * noise))
        return;
    const double crossed = std::max(std::abs(left.rest - right.factory->rest),
                                    std::abs(right.rest - left.factory->rest));
    const double straight = std::max(std::abs(left.rest - left.factory->rest),
                                     std::abs(right.rest - right.factory->rest));
    if (crossed > gap / 4 || straight < 3 * gap / 4)
        return;
    SensorFinding& finding = findingFor(arrow, 0, SensorFault::swapped, timeUs);
    finding.toUs = timeUs;
    finding.steps = arrow.steps;
    finding.idleSeconds = arrow.idleSeconds();
    finding.confidence = std::min(0.95, 0.6 + 0.3 * (1 - crossed / gap) * std::min(1.0, gap / 30));
    finding.figures = {{QStringLiteral("leftRest"), left.rest, QStringLiteral("counts")},
                       {QStringLiteral("rightRest"), right.rest, QStringLiteral("counts")},
                       {QStringLiteral("leftFactoryZero"), left.factory->rest, QStringLiteral("counts")},
                       {QStringLiteral("rightFactoryZero"), right.factory->rest, QStringLiteral("counts")}};
    finding.evidence =
        QStringLiteral("The left input rests at %1 and the right at %2, where the pad's own "
                       "calibration puts the left sensor's zero at %3 and the right one's at %4: "
                       "each input carries the other sensor, so the pad places a foot on the "
                       "right half at the left and the other way round.")
            .arg(fixed(left.rest, 0), fixed(right.rest, 0), fixed(left.factory->rest, 0),
                 fixed(right.factory->rest, 0));
}

namespace {

QString sensorWords(ArrowDirection arrow, SensorSide side) {
    return QStringLiteral("The %1 sensor of the %2").arg(sideName(side), arrowWords(arrow));
}

// The words of a finding, from what it rests on.
SensorFinding described(const LatchedFinding& latched) {
    SensorFinding finding = latched.finding;
    const QString sensor = sensorWords(finding.arrow, finding.side);
    switch (finding.kind) {
    case SensorFault::dead:
        if (latched.atFloor) {
            finding.title = sensor + QStringLiteral(" reads zero, whatever the load");
            finding.advice = QStringLiteral("Check its cable and connector for a break; if it "
                                            "stays, replace the sensor");
        } else {
            finding.title = sensor + QStringLiteral(" reads nothing when stepped on");
            finding.advice = QStringLiteral("Check its connector; if it stays, replace the sensor");
        }
        break;
    case SensorFault::stuck:
        finding.title = sensor + QStringLiteral(" is stuck at ") + latched.stuckAt;
        finding.advice = QStringLiteral("Check that nothing rests on the panel and that its "
                                        "connector is seated; if it stays, replace the sensor");
        break;
    case SensorFault::noisy:
        finding.title = sensor + QStringLiteral(" is noisy at rest");
        finding.advice = QStringLiteral("Check its cable runs clear of the lights' and the USB "
                                        "wiring and its connector is tight; if it stays, replace "
                                        "the sensor");
        break;
    case SensorFault::drifting:
        finding.title = sensor + QStringLiteral(" drifts at rest");
        finding.advice = QStringLiteral("Let the pad warm up for a quarter of an hour and check "
                                        "again; if it still drifts, replace the sensor");
        break;
    case SensorFault::weak:
        finding.title = sensor + QStringLiteral(" responds weakly");
        finding.advice = QStringLiteral("Check that the panel rests evenly on it (a loose screw, "
                                        "a missing spacer); if it stays, replace the sensor");
        break;
    case SensorFault::swapped:
        finding.title = QStringLiteral("The two sensors of the %1 are wired the wrong way round")
                            .arg(arrowWords(finding.arrow));
        finding.advice = QStringLiteral("Exchange the two sensor plugs of the %1")
                             .arg(arrowWords(finding.arrow));
        break;
    case SensorFault::intermittent:
        finding.title = sensor + QStringLiteral(" loses contact now and then");
        finding.advice = QStringLiteral("Reseat its connector and check the cable for a break; "
                                        "if it stays, replace the cable");
        break;
    }
    return finding;
}

} // namespace

std::vector<SensorFinding> SensorHealth::Tracks::findings() const {
    std::vector<SensorFinding> all;
    for (const ArrowTrack& arrow : arrows) {
        if (!arrow.seen)
            continue;
        for (int side = 0; side < 2; ++side) {
            const SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
            for (const std::optional<LatchedFinding>& kept :
                 latched[static_cast<std::size_t>(arrow.direction)][static_cast<std::size_t>(side)]) {
                if (!kept)
                    continue;
                // A dead or stuck sensor explains whatever else was seen of it, and leaves
                // nothing to say about which way round the pair is.
                const SensorFault kind = kept->finding.kind;
                const bool brokenKind = kind == SensorFault::dead || kind == SensorFault::stuck;
                if ((sensor.broken && !brokenKind) || (arrow.anyBroken() && kind == SensorFault::swapped))
                    continue;
                all.push_back(described(*kept));
            }
        }
    }
    return all;
}

SensorHealth::SensorHealth(std::vector<std::pair<ArrowDirection, ArrowThresholdCurve>> curves)
    : m_tracks(std::make_unique<Tracks>()) {
    for (std::size_t i = 0; i < m_tracks->arrows.size(); ++i)
        m_tracks->arrows[i].direction = kArrowDirections[i];
    for (const auto& [direction, curve] : curves) {
        if (curve.points.empty())
            continue;
        ArrowTrack& arrow = m_tracks->arrows[static_cast<std::size_t>(direction)];
        arrow.hasCurve = true;
        arrow.lowestThreshold = std::numeric_limits<double>::infinity();
        for (const ArrowThresholdCurvePoint& point : curve.points)
            arrow.lowestThreshold = std::min(arrow.lowestThreshold, point.force());
    }
}

SensorHealth::~SensorHealth() = default;
SensorHealth::SensorHealth(SensorHealth&&) noexcept = default;
SensorHealth& SensorHealth::operator=(SensorHealth&&) noexcept = default;

SensorHealth SensorHealth::forRecording(const RecordingHeader& header) {
    return SensorHealth(header.curves);
}

void SensorHealth::add(const RecordedReading& reading) {
    m_tracks->add(reading);
}

void SensorHealth::add(std::span<const RecordedReading> readings) {
    for (const RecordedReading& reading : readings)
        m_tracks->add(reading);
}

void SensorHealth::add(const ReadingStore& readings) {
    readings.forEach([this](const RecordedReading& reading) { m_tracks->add(reading); });
}

std::vector<SensorFinding> SensorHealth::findings() const {
    return m_tracks->findings();
}

std::vector<SensorSummary> SensorHealth::sensors() const {
    std::vector<SensorSummary> all;
    for (const ArrowTrack& arrow : m_tracks->arrows) {
        if (!arrow.seen)
            continue;
        for (int side = 0; side < 2; ++side) {
            const SensorTrack& sensor = arrow.sensors[static_cast<std::size_t>(side)];
            SensorSummary summary;
            summary.arrow = arrow.direction;
            summary.side = sideAt(side);
            summary.readings = arrow.readings;
            summary.steps = arrow.steps;
            summary.idleSeconds = arrow.idleSeconds();
            if (sensor.restKnown())
                summary.restingCounts = sensor.rest;
            summary.noiseCounts = sensor.noise();
            if (sensor.lastDrift && sensor.lastDrift->spanSeconds >= kSummaryDriftSeconds)
                summary.driftPerHour = sensor.lastDrift->perHour;
            if (arrow.gainRatio) {
                const double relative = side == 0 ? *arrow.gainRatio : 1 / *arrow.gainRatio;
                summary.shareAtMiddle = relative / (1 + relative);
            }
            summary.enoughToJudge = arrow.steps >= kJudgedSteps && arrow.idleSeconds() >= kJudgedRestSeconds;
            if (arrow.readings > 0) {
                summary.bottomShare = static_cast<double>(sensor.atFloor) / arrow.readings;
                summary.topShare = static_cast<double>(sensor.atTop) / arrow.readings;
            }
            all.push_back(summary);
        }
    }
    return all;
}

std::vector<SensorFinding> checkRecording(const Recording& recording) {
    SensorHealth health = SensorHealth::forRecording(recording.header);
    health.add(recording.readings);
    return health.findings();
}

} // namespace vantrelle::devices
