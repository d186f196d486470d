/*
 * Replays a recording's readings one at a time, in time order, to judge each arrow's tuning. Each
 * rise of an arrow's force above the floor is followed until it ends. It is then classified as a
 * step, a kind of vibration or unsure, by its length and by rises on the neighbouring arrows, and
 * kept in that arrow's ArrowTuning by position bin. Alongside, each arrow's recorded pressed flag
 * and any curves registered with scoreUnder are replayed, and their presses are scored against the
 * rises they fell in. Stage marks go through mark before the readings they cover, and decide which
 * readings feed the rest figures and the current stage's progress. Calls run scoreUnder first,
 * then mark and add interleaved, then finish to close rises still open.
 */
#include "devices/stepbox/tuning/tuning_analysis.h"

#include "devices/stepbox/health/health_statistics.h"
#include "vantrelle/core/errors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrelle::devices {

namespace {

// A time long before any reading, for slots that hold none; a quarter of the qint64 range leaves
// room for differences and offsets taken from it without overflowing.
constexpr qint64 kNever = std::numeric_limits<qint64>::min() / 4;
// A rise's timing is compared with the neighbours' last few.
constexpr std::size_t kOnsetsKept = 8;
// Each rise keeps only its four deepest dips.
constexpr int kDipsPerRise = 4;
// The first guess at an arrow's reading interval, refined from the readings' own spacing in add.
constexpr qint64 kAssumedIntervalUs = 4000;
// Readings at rest in the idle stage before its figures stand for the arrow's rest.
constexpr qint64 kIdleReadingsEnough = 100;

// Thresholds for StageProgress::enough, one set per guided stage; see progress.
constexpr qint64 kIdleEnoughUs = 8'000'000;
constexpr int kStepsEnough = 12;
constexpr int kStepsEnoughPerThird = 3;
constexpr int kLightStepsEnough = 3;
constexpr int kVibrationsEnough = 10;
constexpr int kNeighbourStepsEnough = 3;
constexpr qint64 kHoldEnoughUs = 2'500'000;

// The enum's value indexes the per-arrow arrays of four, so the directions must number 0 to 3.
std::size_t indexOf(ArrowDirection arrow) {
    return static_cast<std::size_t>(arrow);
}

// The pad's trigger on one curve: pressed above the curve plus its top hysteresis,
// released below it minus the bottom one, unchanged in between; a negative hysteresis
// counts as none. In single precision, as the pad works.
struct TriggerReplay {
    ArrowThresholdCurve curve;
    float top = 0;
    float bottom = 0;
    bool pressed = false;

    explicit TriggerReplay(ArrowThresholdCurve c)
        : curve(std::move(c)), top(std::max(0.0f, static_cast<float>(curve.topHysteresis))),
          bottom(std::max(0.0f, static_cast<float>(curve.bottomHysteresis))) {}

    // True when this reading presses.
    bool follow(float force, float position) {
        // Example: with threshold 0.4 and top hysteresis 0.05, a force above 0.45 presses; once
        // pressed, the state holds until the force drops below 0.4 minus the bottom hysteresis.
        const float threshold = thresholdAt(curve, position);
        if (force > threshold + top) {
            // Only the change to pressed is reported, so a force held above the line counts as one
            // press.
            const bool press = !pressed;
            pressed = true;
            return press;
        }
        if (force < threshold - bottom)
            pressed = false;
        return false;
    }
};

// A rise's timing, kept for its neighbours to compare theirs with.
struct Onset {
    // kNever keeps an unused slot out of every neighbour's time window in classify.
    qint64 onsetUs = kNever;
    float peak = 0;
};

// One rise of an arrow's force under way.
struct Rise {
    bool open = false;
    qint64 onsetUs = 0;
    qint64 lastAboveUs = 0;
    float peak = 0;
    float peakPosition = 0;
    qint64 peakUs = 0;
    GuidedStage stage = GuidedStage::play;
    bool stageOnArrow = false;
    // The slot in the arrow's onset ring that this rise fills, so its peak can be raised there
    // while it grows.
    std::size_t onsetSlot = 0;
    // Dips: the high since the last one, the low since the force began to fall, and a dip
    // waiting for the high after it.
    float high = 0;
    bool falling = false;
    HoldDip low;
    bool dipPending = false;
    HoldDip pending;
    std::array<HoldDip, kDipsPerRise> dips{};
    int dipCount = 0;
    // Presses while it lasted: the readings' own, then under each scored curve.
    int recordedPresses = 0;
    std::array<int, TuningAnalysis::kMaxScoredCurves> presses{};

    // Keeps at most kDipsPerRise dips, the deepest: once full, a new dip replaces the one with the
    // highest force, but only if the new one is lower.
    void keepDip(const HoldDip& dip) {
        if (dipCount < kDipsPerRise) {
            dips[static_cast<std::size_t>(dipCount++)] = dip;
            return;
        }
        auto shallowest = std::max_element(dips.begin(), dips.end(), [](const auto& a, const auto& b) {
            return a.force < b.force;
        });
        if (dip.force < shallowest->force)
            *shallowest = dip;
    }

    void settleDip() {
        if (!dipPending)
            return;
        // The high since the dip is the one after it, so a dip's around ends as the lower of the
        // highs on its two sides.
        pending.around = std::min(pending.around, high);
        keepDip(pending);
        dipPending = false;
    }

    // A dip needs the force to fall more than kDipDepth below its high and then climb more than
    // kDipDepth above its low; only then is the low taken as pending.
    void followDips(float force, float position, qint64 timeUs) {
        if (!falling) {
            if (force >= high) {
                high = force;
            } else if (force < high - TuningAnalysis::kDipDepth) {
                // A new fall begins: the dip still waiting for its high-after is finished with the
                // high reached since.
                settleDip();
                falling = true;
                low = {timeUs, position, force, 0};
            }
            return;
        }
        if (force < low.force) {
            low = {timeUs, position, force, 0};
        } else if (force > low.force + TuningAnalysis::kDipDepth) {
            // Back up: a dip, its "around" the high before it until the high after is known.
            pending = low;
            pending.around = high;
            dipPending = true;
            falling = false;
            high = force;
        }
    }
};

// Tallies for the current stage only, cleared by mark at each new stage and read by progress.
struct Counters {
    int steps = 0;
    std::array<int, 3> stepsByThird{};
    int lightSteps = 0;
    int vibrations = 0;
    std::array<int, 4> stepsOn{};
    qint64 longestStepUs = 0;
    std::vector<TuningPeak> peaks;
};

} // namespace

QString peakKindName(PeakKind kind) {
    switch (kind) {
    case PeakKind::step:
        return QStringLiteral("step");
    case PeakKind::ringing:
        return QStringLiteral("ringing");
    case PeakKind::bump:
        return QStringLiteral("bump");
    case PeakKind::carried:
        return QStringLiteral("carried");
    case PeakKind::unsure:
        return QStringLiteral("unsure");
    }
    // Reached only for a value outside the enum's cases.
    return {};
}

// Unsure rises count as neither steps nor vibrations.
bool isVibration(PeakKind kind) {
    return kind == PeakKind::ringing || kind == PeakKind::bump || kind == PeakKind::carried;
}

// Bins of width 0.1 over positions from -1 to 1: position 0.25 gives floor(12.5) = 12. Values
// outside are clamped to the end bins, and a non-finite position goes to the middle bin.
int ArrowTuning::binOf(float position) {
    if (!std::isfinite(position))
        return kBins / 2;
    return std::clamp(static_cast<int>(std::floor((position + 1.0f) * 10.0f)), 0, kBins - 1);
}

// Running mean and sum of squared deviations (Welford's method), so a deviation comes out without
// the readings being kept.
void ArrowTuning::RestSums::add(double force) {
    ++n;
    const double d = force - mean;
    mean += d / static_cast<double>(n);
    m2 += d * (force - mean);
    highest = std::max(highest, force);
}

void ArrowTuning::keep(const TuningPeak& peak) {
    Bin& bin = m_bins[static_cast<std::size_t>(binOf(peak.position))];
    if (peak.kind == PeakKind::step) {
        ++m_steps;
        ++bin.steps;
        // Force buckets of width 0.02: a step of force 0.37 falls in bucket 18, and stronger steps
        // land in the last bucket.
        const int bucket = std::clamp(static_cast<int>(peak.force * 50.0f), 0, kHistogramBuckets - 1);
        ++bin.histogram[static_cast<std::size_t>(bucket)];
        // lightest stays sorted by rising force and capped at kExtremes; upper_bound places an
        // equal force after those already kept, so the earlier one survives the cut.
        const auto at = std::upper_bound(bin.lightest.begin(), bin.lightest.end(), peak,
                                         [](const auto& a, const auto& b) { return a.force < b.force; });
        if (at - bin.lightest.begin() < kExtremes) {
            bin.lightest.insert(at, peak);
            if (bin.lightest.size() > kExtremes)
                bin.lightest.pop_back();
        }
        // A ring of the latest kRecentPerBin steps: the count keeps growing, and its remainder
        // picks the slot to overwrite.
        bin.recentSteps[static_cast<std::size_t>(bin.recentStepCount++ % kRecentPerBin)] = peak;
        return;
    }
    if (isVibration(peak.kind)) {
        ++m_vibrations;
        ++bin.vibrations;
        // strongest is sorted by falling force, so the cap drops the weakest vibration.
        const auto at = std::upper_bound(bin.strongest.begin(), bin.strongest.end(), peak,
                                         [](const auto& a, const auto& b) { return a.force > b.force; });
        if (at - bin.strongest.begin() < kExtremes) {
            bin.strongest.insert(at, peak);
            if (bin.strongest.size() > kExtremes)
                bin.strongest.pop_back();
        }
    } else {
        // Unsure rises are only counted here and kept among the recent others.
        ++m_unsure;
    }
    bin.recentOthers[static_cast<std::size_t>(bin.recentOtherCount++ % kRecentPerBin)] = peak;
}

// Keeps the kExtremes deepest dips of each bin, lowest force first.
void ArrowTuning::keep(const HoldDip& dip) {
    std::vector<HoldDip>& dips = m_bins[static_cast<std::size_t>(binOf(dip.position))].dips;
    const auto at = std::upper_bound(dips.begin(), dips.end(), dip,
                                     [](const auto& a, const auto& b) { return a.force < b.force; });
    if (at - dips.begin() < kExtremes) {
        dips.insert(at, dip);
        if (dips.size() > kExtremes)
            dips.pop_back();
    }
}

// Median step force from the histogram: the middle of the first bucket where the running count
// reaches half the steps. With 3 steps in bucket 18 and 2 in bucket 20, 2·3 ≥ 5 at bucket 18,
// giving 18.5/50 = 0.37.
double ArrowTuning::typicalStep() const {
    if (m_steps == 0)
        return 0;
    std::array<int, kHistogramBuckets> total{};
    for (const Bin& bin : m_bins)
        for (int b = 0; b < kHistogramBuckets; ++b)
            total[static_cast<std::size_t>(b)] += bin.histogram[static_cast<std::size_t>(b)];
    int seen = 0;
    for (int b = 0; b < kHistogramBuckets; ++b) {
        seen += total[static_cast<std::size_t>(b)];
        if (2 * seen >= m_steps)
            return (b + 0.5) / 50.0;
    }
    return 1.0;
}

// Counts the bin's steps in buckets lying wholly at or below force: for 0.1 that is buckets 0 to
// 4, whose upper edges run up to 0.10. The 1e-9 lets a force on an edge include its bucket despite
// rounding.
int ArrowTuning::stepsBelow(int bin, double force) const {
    int count = 0;
    const auto& histogram = m_bins[static_cast<std::size_t>(bin)].histogram;
    for (int b = 0; b < kHistogramBuckets && (b + 1) / 50.0 <= force + 1e-9; ++b)
        count += histogram[static_cast<std::size_t>(b)];
    return count;
}

// A bin's lists can share a peak, such as a lightest step that is also recent; sorting by time,
// then force, puts such copies side by side for unique to drop.
std::vector<TuningPeak> ArrowTuning::peaks() const {
    std::vector<TuningPeak> out;
    for (const Bin& bin : m_bins) {
        out.insert(out.end(), bin.lightest.begin(), bin.lightest.end());
        out.insert(out.end(), bin.strongest.begin(), bin.strongest.end());
        out.insert(out.end(), bin.recentSteps.begin(),
                   bin.recentSteps.begin() + std::min(bin.recentStepCount, kRecentPerBin));
        out.insert(out.end(), bin.recentOthers.begin(),
                   bin.recentOthers.begin() + std::min(bin.recentOtherCount, kRecentPerBin));
    }
    std::sort(out.begin(), out.end(), [](const TuningPeak& a, const TuningPeak& b) {
        return a.timeUs != b.timeUs ? a.timeUs < b.timeUs : a.force < b.force;
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<HoldDip> ArrowTuning::dips() const {
    std::vector<HoldDip> out;
    for (const Bin& bin : m_bins)
        out.insert(out.end(), bin.dips.begin(), bin.dips.end());
    std::sort(out.begin(), out.end(),
              [](const HoldDip& a, const HoldDip& b) { return a.timeUs < b.timeUs; });
    return out;
}

// Prefers the idle stage's readings, then the readings confirmed still, once either has
// kIdleReadingsEnough; otherwise it falls back on every reading below the floor outside a rise.
RestFigures ArrowTuning::rest() const {
    const bool idle = m_idle.n >= kIdleReadingsEnough;
    const bool still = idle || m_still.n >= kIdleReadingsEnough;
    const RestSums& sums = idle ? m_idle : still ? m_still : m_quiet;
    RestFigures figures;
    figures.readings = sums.n;
    figures.mean = sums.mean;
    // Sample standard deviation, dividing by n - 1; zero with fewer than two readings.
    figures.deviation = sums.n > 1 ? std::sqrt(sums.m2 / static_cast<double>(sums.n - 1)) : 0;
    // Between rises the neighbours' shaking fades under the floor: its highest is theirs.
    figures.highest = still ? sums.highest : sums.mean;
    figures.fromIdleStage = idle;
    figures.still = still;
    return figures;
}

struct TuningAnalysis::State {
    struct Arrow {
        ArrowTuning tuning;
        Rise rise;
        std::array<Onset, kOnsetsKept> onsets{};
        std::size_t nextOnset = 0;
        // -1 until the arrow's first reading, so no gap is measured before it.
        qint64 lastReadingUs = -1;
        // A running estimate of the arrow's reading spacing, used for rise lengths and for the gap
        // that ends a rise.
        qint64 intervalUs = kAssumedIntervalUs;
        bool recordedPressed = false;
        std::vector<TriggerReplay> replays;
        // The arrow's last reading above the floor, read by lastStirNear.
        qint64 lastAboveUs = kNever;
        // Readings that look still, until kAfterUs has shown that no rise beside began
        // with them: a neighbour's foot shakes the panel before its force shows.
        health::FixedQueue<std::pair<qint64, float>, 128> stillSoFar;
    };

    explicit State(const RecordingHeader& header) : health(SensorHealth::forRecording(header)) {
        for (ArrowDirection direction : kArrowDirections)
            arrows[indexOf(direction)].tuning.m_arrow = direction;
    }

    std::array<Arrow, 4> arrows;
    SensorHealth health;
    StageMark current;
    StageMark previous;
    bool started = false;
    qint64 lastTimeUs = 0;
    qint64 lastActivityUs = kNever;
    Counters counters;

    // A reading timed before the current mark belongs to the stage before it; only one stage back
    // is kept.
    const StageMark& stageAt(qint64 timeUs) const {
        return timeUs < current.timeUs ? previous : current;
    }

    // Rises shorter than kShortestUs are ringing when a neighbour's onset lies from kBeforeUs
    // before to kAfterUs after this one, and bumps otherwise. A longer rise no stronger than
    // kCarriedShare of that neighbour's peak, or weaker than kLeastStep, is carried in the
    // neighbours stage on this arrow and unsure elsewhere. The steps stage on this arrow exempts a
    // rise only from the neighbour share. The rest are steps.
    PeakKind classify(ArrowDirection direction, const Arrow& arrow) const {
        const Rise& rise = arrow.rise;
        float neighbourPeak = -1;
        for (ArrowDirection neighbour : adjacentArrows(direction)) {
            for (const Onset& onset : arrows[indexOf(neighbour)].onsets) {
                if (onset.onsetUs >= rise.onsetUs - kBeforeUs && onset.onsetUs <= rise.onsetUs + kAfterUs)
                    neighbourPeak = std::max(neighbourPeak, onset.peak);
            }
        }
        const bool withNeighbour = neighbourPeak >= 0;
        // One reading interval is added so a rise seen in a single reading still has a length: at
        // 4000 us spacing, 4000 us.
        const qint64 length = rise.lastAboveUs - rise.onsetUs + arrow.intervalUs;
        if (length < kShortestUs)
            return withNeighbour ? PeakKind::ringing : PeakKind::bump;
        const bool neighboursStage = rise.stageOnArrow && rise.stage == GuidedStage::neighbours;
        const bool stepsStage = rise.stageOnArrow && rise.stage == GuidedStage::steps;
        if (withNeighbour && rise.peak <= kCarriedShare * neighbourPeak && !stepsStage)
            return neighboursStage ? PeakKind::carried : PeakKind::unsure;
        if (rise.peak < kLeastStep)
            return neighboursStage ? PeakKind::carried : PeakKind::unsure;
        return PeakKind::step;
    }

    void open(ArrowDirection direction, Arrow& arrow, const RecordedReading& reading,
              const StageMark& stage) {
        Rise& rise = arrow.rise;
        rise = Rise{};
        rise.open = true;
        rise.onsetUs = reading.timeUs;
        rise.stage = stage.stage;
        rise.stageOnArrow = stage.arrow == direction;
        // Readings of this arrow and its neighbours that looked still just before are dropped,
        // since this rise may have shaken them before its force showed.
        arrow.stillSoFar.clear();
        for (ArrowDirection neighbour : adjacentArrows(direction))
            arrows[indexOf(neighbour)].stillSoFar.clear();
        rise.onsetSlot = arrow.nextOnset;
        // The onset enters the ring at once with peak 0, so neighbours classifying meanwhile see
        // it; add raises the peak as the rise grows.
        arrow.onsets[arrow.nextOnset] = {reading.timeUs, 0};
        arrow.nextOnset = (arrow.nextOnset + 1) % kOnsetsKept;
    }

    // Tells the rise, keeps its peak and dips, and scores its presses.
    void close(ArrowDirection direction, Arrow& arrow) {
        Rise& rise = arrow.rise;
        rise.open = false;
        const PeakKind kind = classify(direction, arrow);
        const TuningPeak peak{rise.peakUs, rise.peakPosition, rise.peak, kind,
                              rise.lastAboveUs - rise.onsetUs + arrow.intervalUs};
        ArrowTuning& tuning = arrow.tuning;
        tuning.keep(peak);
        // A step with no press is missed, and presses beyond one are extras; presses during a
        // vibration are ghosts; an unsure rise scores nothing.
        const auto score = [kind](CurveScore& s, int presses) {
            if (kind == PeakKind::step) {
                ++s.steps;
                s.missed += presses == 0 ? 1 : 0;
                s.extraPresses += std::max(0, presses - 1);
            } else if (isVibration(kind)) {
                s.ghosts += presses;
            }
        };
        // The pad's own recorded presses are scored the same way as each replayed curve.
        score(tuning.m_recorded, rise.recordedPresses);
        for (std::size_t i = 0; i < tuning.m_scores.size(); ++i)
            score(tuning.m_scores[i], rise.presses[i]);
        if (kind == PeakKind::step) {
            // Dips are kept only for steps, and the last pending dip is settled first with the
            // high reached since.
            rise.settleDip();
            for (int i = 0; i < rise.dipCount; ++i)
                tuning.keep(rise.dips[static_cast<std::size_t>(i)]);
        }
        count(direction, peak, rise.onsetUs);
    }

    void count(ArrowDirection direction, const TuningPeak& peak, qint64 onsetUs) {
        // Only rises that began within the current stage, and only in a stage about an arrow,
        // count toward its progress.
        if (onsetUs < current.timeUs || !current.arrow)
            return;
        Counters& c = counters;
        const ArrowDirection stageArrow = *current.arrow;
        if (direction != stageArrow) {
            // Steps on any other arrow are tallied per arrow; progress reads only the neighbours'
            // tallies.
            if (peak.kind == PeakKind::step)
                ++c.stepsOn[indexOf(direction)];
            return;
        }
        if (peak.kind == PeakKind::step) {
            ++c.steps;
            // Thirds of the position range: 0.5 lies above 1/3, so third 2; -0.2 falls in the
            // middle, third 1.
            const int third = peak.position < -1.0f / 3 ? 0 : peak.position > 1.0f / 3 ? 2 : 1;
            ++c.stepsByThird[static_cast<std::size_t>(third)];
            // typicalStep already includes this step, kept by close just before.
            if (peak.force < kLightShare * arrows[indexOf(direction)].tuning.typicalStep())
                ++c.lightSteps;
            c.longestStepUs = std::max(c.longestStepUs, peak.lengthUs);
        } else if (isVibration(peak.kind)) {
            ++c.vibrations;
        }
        // Keeps the latest kStagePeaks peaks, dropping the oldest.
        if (c.peaks.size() == StageProgress::kStagePeaks)
            c.peaks.erase(c.peaks.begin());
        c.peaks.push_back(peak);
    }

    // replay -1 stands for the pad's own recorded flag; otherwise it is the index of a scored
    // curve.
    void press(Arrow& arrow, int replay) {
        if (arrow.rise.open) {
            if (replay < 0)
                ++arrow.rise.recordedPresses;
            else
                ++arrow.rise.presses[static_cast<std::size_t>(replay)];
            return;
        }
        // Nothing on the arrow rose above the floor: a press of noise.
        ++(replay < 0 ? arrow.tuning.m_recorded : arrow.tuning.m_scores[static_cast<std::size_t>(replay)]).ghosts;
    }

    // The arrow's last reading above the floor, or the start of the latest rise beside it
    // (whose ringing lasts a while after).
    qint64 lastStirNear(ArrowDirection direction) const {
        // The slot just before nextOnset holds the latest onset; it is kNever until the arrow has
        // had one.
        const auto latestRise = [this](ArrowDirection a) {
            const Arrow& arrow = arrows[indexOf(a)];
            return arrow.onsets[(arrow.nextOnset + kOnsetsKept - 1) % kOnsetsKept].onsetUs;
        };
        const auto neighbours = adjacentArrows(direction);
        return std::max({arrows[indexOf(direction)].lastAboveUs, latestRise(neighbours[0]),
                         latestRise(neighbours[1])});
    }

    bool add(const RecordedReading& reading) {
        health.add(reading);
        started = true;
        lastTimeUs = std::max(lastTimeUs, reading.timeUs);
        const ArrowDirection direction = reading.direction();
        Arrow& arrow = arrows[indexOf(direction)];
        // Averages the spacing with a weight of 1/8: at 4000 us, a gap of 4800 us moves the
        // estimate to 4100. Repeated or earlier times leave it unchanged.
        if (arrow.lastReadingUs >= 0 && reading.timeUs > arrow.lastReadingUs)
            arrow.intervalUs += (reading.timeUs - arrow.lastReadingUs - arrow.intervalUs) / 8;
        arrow.lastReadingUs = reading.timeUs;
        const float force = reading.force;
        const float position = reading.position;
        // A reading with a non-finite force or position updates only the health, the latest time
        // and the interval, and leaves rise, press and replay state as they were.
        if (!std::isfinite(force) || !std::isfinite(position))
            return false;

        const StageMark& stage = stageAt(reading.timeUs);
        Rise& rise = arrow.rise;
        // A set-aside stage drops any rise and counts nothing, but the pressed flag and the
        // replays still follow the readings, so no press comes from stale state when the stage
        // ends.
        if (stage.stage == GuidedStage::setAside) {
            rise.open = false;
            arrow.recordedPressed = reading.pressed;
            for (TriggerReplay& replay : arrow.replays)
                replay.follow(force, position);
            return false;
        }

        bool told = false;
        if (force > kFloor) {
            lastActivityUs = reading.timeUs;
            arrow.lastAboveUs = reading.timeUs;
            if (!rise.open)
                open(direction, arrow, reading, stage);
            rise.lastAboveUs = reading.timeUs;
            if (force > rise.peak) {
                rise.peak = force;
                rise.peakPosition = position;
                rise.peakUs = reading.timeUs;
                arrow.onsets[rise.onsetSlot].peak = force;
            }
            rise.followDips(force, position, reading.timeUs);
        } else if (rise.open) {
            rise.followDips(force, position, reading.timeUs);
            // A rise ends after a gap of kGapUs or two and a half intervals, whichever is longer,
            // and never before kAfterUs past its onset, so the neighbours' onsets in classify's
            // window have arrived by then.
            const qint64 gap = std::max(kGapUs, arrow.intervalUs * 5 / 2);
            if (reading.timeUs - rise.lastAboveUs >= gap && reading.timeUs >= rise.onsetUs + kAfterUs) {
                close(direction, arrow);
                told = true;
            }
        } else {
            // Every reading below the floor outside a rise feeds the quiet sums; the idle stage
            // also feeds its own.
            arrow.tuning.m_quiet.add(force);
            if (stage.stage == GuidedStage::idle)
                arrow.tuning.m_idle.add(force);
            // A reading becomes a still candidate only kStillUs after this arrow or a neighbour
            // last stirred.
            if (reading.timeUs - lastStirNear(direction) >= kStillUs) {
                // A full queue drops its oldest candidate, which then never reaches the still
                // sums.
                if (arrow.stillSoFar.full())
                    arrow.stillSoFar.pop();
                arrow.stillSoFar.push({reading.timeUs, force});
            }
        }
        // Candidates that lasted kAfterUs without a rise beside them clearing them are confirmed
        // into the still sums.
        while (!arrow.stillSoFar.empty() && arrow.stillSoFar.front().first <= reading.timeUs - kAfterUs) {
            arrow.tuning.m_still.add(arrow.stillSoFar.front().second);
            arrow.stillSoFar.pop();
        }

        // A press is the recorded flag's change from released to pressed.
        if (reading.pressed && !arrow.recordedPressed)
            press(arrow, -1);
        arrow.recordedPressed = reading.pressed;
        for (std::size_t i = 0; i < arrow.replays.size(); ++i) {
            if (arrow.replays[i].follow(force, position))
                press(arrow, static_cast<int>(i));
        }
        // True when this reading ended a rise and so told a peak.
        return told;
    }
};

// State is complete only in this file, so the destructor and moves are defaulted here, after its
// definition.
TuningAnalysis::TuningAnalysis(RecordingHeader header)
    : m_state(std::make_unique<State>(header)), m_header(std::move(header)) {}

TuningAnalysis::~TuningAnalysis() = default;
TuningAnalysis::TuningAnalysis(TuningAnalysis&&) noexcept = default;
TuningAnalysis& TuningAnalysis::operator=(TuningAnalysis&&) noexcept = default;

TuningAnalysis TuningAnalysis::ofRecording(const Recording& recording,
                                           const ScoredCurves& scoredCurves) {
    TuningAnalysis analysis =
        ofReadings(recording.header, recording.readings, recording.stages, scoredCurves);
    // finish closes rises still open at the end, so the recording's last rise is classified too.
    analysis.finish();
    return analysis;
}

TuningAnalysis TuningAnalysis::ofReadings(const RecordingHeader& header, const ReadingStore& readings,
                                          const std::vector<StageMark>& marks,
                                          const ScoredCurves& scoredCurves) {
    TuningAnalysis analysis(header);
    // Curves are registered before the first reading, as scoreUnder requires.
    for (const auto& [arrow, curve] : scoredCurves)
        analysis.scoreUnder(arrow, curve);
    std::size_t nextMark = 0;
    readings.forEach([&](const RecordedReading& reading) {
        // Each mark is applied before the first reading at or after its time, and marks past the
        // last reading are applied at the end; this relies on marks arriving in time order.
        while (nextMark < marks.size() && marks[nextMark].timeUs <= reading.timeUs)
            analysis.mark(marks[nextMark++]);
        analysis.add(reading);
    });
    while (nextMark < marks.size())
        analysis.mark(marks[nextMark++]);
    return analysis;
}

int TuningAnalysis::scoreUnder(ArrowDirection arrow, const ArrowThresholdCurve& curve) {
    State::Arrow& state = m_state->arrows[indexOf(arrow)];
    // A curve added after readings started would miss the earlier presses, and the cap matches the
    // per-rise press array.
    if (m_state->started || state.replays.size() >= kMaxScoredCurves)
        throw ArgumentError(QStringLiteral("curve"),
                            QStringLiteral("is scored from the first reading on, %1 at most")
                                .arg(kMaxScoredCurves),
                            directionName(arrow));
    state.replays.emplace_back(curve);
    state.tuning.m_scores.emplace_back();
    // The returned index is the curve's place in the arrow's scores.
    return static_cast<int>(state.replays.size() - 1);
}

void TuningAnalysis::mark(const StageMark& mark) {
    State& s = *m_state;
    const bool leavesAside = s.current.stage == GuidedStage::setAside;
    s.previous = s.current;
    s.current = mark;
    // A stage without an arrow drops any arrow the mark carried, so count and progress treat it as
    // having none.
    if (!stageHasArrow(mark.stage))
        s.current.arrow.reset();
    // Progress starts fresh at each stage.
    s.counters = {};
    // A stage set aside starts and ends with nothing under way.
    if (mark.stage == GuidedStage::setAside || leavesAside) {
        // A rise closed here is dropped unclassified: it is neither kept nor scored.
        for (State::Arrow& arrow : s.arrows)
            arrow.rise.open = false;
    }
}

bool TuningAnalysis::add(const RecordedReading& reading) {
    return m_state->add(reading);
}

void TuningAnalysis::finish() {
    for (ArrowDirection direction : kArrowDirections) {
        State::Arrow& arrow = m_state->arrows[indexOf(direction)];
        if (arrow.rise.open)
            m_state->close(direction, arrow);
    }
}

const ArrowTuning& TuningAnalysis::arrow(ArrowDirection arrow) const {
    return m_state->arrows[indexOf(arrow)].tuning;
}

const SensorHealth& TuningAnalysis::health() const {
    return m_state->health;
}

qint64 TuningAnalysis::lastTimeUs() const {
    return m_state->lastTimeUs;
}

StageProgress TuningAnalysis::progress() const {
    const State& s = *m_state;
    const Counters& c = s.counters;
    StageProgress p;
    p.stage = s.current.stage;
    p.arrow = s.current.arrow;
    p.sinceUs = s.current.timeUs;
    // nowUs is never before the stage's start, so durations taken from it are never negative.
    p.nowUs = std::max(s.lastTimeUs, s.current.timeUs);
    p.steps = c.steps;
    p.stepsByThird = c.stepsByThird;
    p.lightSteps = c.lightSteps;
    p.vibrations = c.vibrations;
    p.longestStepUs = c.longestStepUs;
    p.peaks = c.peaks;
    // Time since the later of the stage's start and the last reading above the floor on any arrow;
    // with no activity yet, the time since the stage began.
    p.quietUs = p.nowUs - std::max(s.current.timeUs, s.lastActivityUs);
    if (p.arrow) {
        const auto neighbours = adjacentArrows(*p.arrow);
        p.neighbourSteps = c.stepsOn[indexOf(neighbours[0])] + c.stepsOn[indexOf(neighbours[1])];
        // The neighbours stage needs kNeighbourStepsEnough steps on each of the two neighbours,
        // not just in total.
        const bool eachNeighbour = c.stepsOn[indexOf(neighbours[0])] >= kNeighbourStepsEnough &&
                                   c.stepsOn[indexOf(neighbours[1])] >= kNeighbourStepsEnough;
        switch (p.stage) {
        case GuidedStage::steps:
            // Example: 12 steps, 3 of them light and at least 3 in each third, are enough; 12
            // steps all in the middle third are not.
            p.enough = p.steps >= kStepsEnough && p.lightSteps >= kLightStepsEnough &&
                       std::all_of(p.stepsByThird.begin(), p.stepsByThird.end(),
                                   [](int n) { return n >= kStepsEnoughPerThird; });
            break;
        case GuidedStage::neighbours:
            p.enough = p.vibrations >= kVibrationsEnough && eachNeighbour;
            break;
        case GuidedStage::hold:
            p.enough = p.longestStepUs >= kHoldEnoughUs;
            break;
        default:
            break;
        }
    } else if (p.stage == GuidedStage::idle) {
        // Idle needs kIdleEnoughUs, 8 seconds, with no arrow above the floor.
        p.enough = p.quietUs >= kIdleEnoughUs;
    }
    return p;
}

} // namespace vantrelle::devices
