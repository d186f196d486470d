#pragma once

#include "devices/stepbox/health/sensor_health.h"
#include "devices/stepbox/recording/recording.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace vantrelle::devices {

// What a rise of an arrow's force was taken for.
enum class PeakKind {
    step,    // the owner's own step
    ringing, // a short shake that began as a neighbour's foot came down
    bump,    // a short rise that nothing explains: kept under the curve, as vibration is
    carried, // a share of a neighbour's load, rising with it (in a neighbours stage)
    unsure,  // set aside: a light step landing with a neighbour's, or a foot brushing the panel
};

// "step", "ringing", "bump", "carried", "unsure"
QString peakKindName(PeakKind kind);
// Ringing, bumps and carried load: what the curve must stay above.
bool isVibration(PeakKind kind);

// The highest reading of one rise of an arrow's force.
struct TuningPeak {
    qint64 timeUs = 0; // on the recording's clock
    float position = 0;
    float force = 0;
    PeakKind kind = PeakKind::step;
    // From the first reading above the floor to the last.
    qint64 lengthUs = 0;

    bool operator==(const TuningPeak&) const = default;
};

// A step's force falling and coming back while the foot stays: where a press lets go
// there and comes again, one step presses twice.
struct HoldDip {
    qint64 timeUs = 0;
    float position = 0;
    float force = 0;  // the lowest reading
    float around = 0; // the lower of the highs either side
    bool operator==(const HoldDip&) const = default;
};

// An arrow's force with nothing on it: in the idle stage when there was one, otherwise
// whenever the arrow and its neighbours had been still for kStillUs. A session that never
// left it still gives the mean of its readings between rises, as `highest` too.
struct RestFigures {
    qint64 readings = 0;
    double mean = 0;
    double deviation = 0;
    double highest = 0;
    bool fromIdleStage = false;
    bool still = true; // from readings at rest, not between rises
    bool operator==(const RestFigures&) const = default;
};

// A session's presses under one curve, judged against what the analysis took each rise
// for.
struct CurveScore {
    int steps = 0;        // steps seen
    int missed = 0;       // steps that never pressed
    int ghosts = 0;       // presses in vibration, or with nothing on the arrow
    int extraPresses = 0; // presses of a step after its first
    bool operator==(const CurveScore&) const = default;
};

// Where a guided stage is, for the owner to see: counts of the stage so far and whether it
// has shown enough.
struct StageProgress {
    GuidedStage stage = GuidedStage::play;
    std::optional<ArrowDirection> arrow;
    qint64 sinceUs = 0;
    qint64 nowUs = 0;
    // steps: the stage arrow's steps, by third of the panel (left of -1/3, centre, right of
    // 1/3), and the light ones among them (under 60% of the arrow's typical step).
    int steps = 0;
    std::array<int, 3> stepsByThird{};
    int lightSteps = 0;
    // neighbours: the shakes the stage arrow took, and its neighbours' steps.
    int vibrations = 0;
    int neighbourSteps = 0;
    // hold: the longest step of the stage arrow.
    qint64 longestStepUs = 0;
    // idle: time since the last rise on any arrow (or since the stage started).
    qint64 quietUs = 0;
    // The stage arrow's peaks of the stage as they came (the latest kStagePeaks).
    std::vector<TuningPeak> peaks;
    // Enough for the proposal: idle 8 s quiet; steps 12 steps, 3 in each third, 3 light;
    // neighbours 10 shakes after 3 steps on each neighbour; hold a step of 2.5 s.
    bool enough = false;

    static constexpr std::size_t kStagePeaks = 64;
};

class TuningAnalysis;

// What the analysis holds of one arrow. Memory is bounded however long the session: per
// tenth of the panel, the lightest steps, the strongest shakes and the deepest dips, a
// histogram of step peaks, and the latest peaks of each kind for the chart.
class ArrowTuning {
public:
    // The panel's width in bins of 0.1, from -1.
    static constexpr int kBins = 20;
    static constexpr int kExtremes = 4;
    static constexpr int kRecentPerBin = 16;
    static constexpr int kHistogramBuckets = 50; // of 0.02

    static int binOf(float position);
    static double binStart(int bin) { return -1.0 + 0.1 * bin; }

    ArrowDirection arrow() const { return m_arrow; }
    int steps() const { return m_steps; }
    int vibrations() const { return m_vibrations; }
    int unsure() const { return m_unsure; }
    // Steps and vibration peaks in one bin.
    int stepsIn(int bin) const { return m_bins[bin].steps; }
    int vibrationsIn(int bin) const { return m_bins[bin].vibrations; }
    // The lightest steps, the strongest vibration and the deepest dips of a bin, the most
    // telling first.
    const std::vector<TuningPeak>& lightestIn(int bin) const { return m_bins[bin].lightest; }
    const std::vector<TuningPeak>& strongestIn(int bin) const { return m_bins[bin].strongest; }
    const std::vector<HoldDip>& dipsIn(int bin) const { return m_bins[bin].dips; }
    // The middle step's peak force (to a bucket of 0.02); 0 without steps.
    double typicalStep() const;
    // Steps in `bin` lighter than `force`, to a bucket of 0.02.
    int stepsBelow(int bin, double force) const;

    // For the chart: the latest peaks of each kind per bin and every extreme, in time order.
    std::vector<TuningPeak> peaks() const;
    std::vector<HoldDip> dips() const;
    RestFigures rest() const;

    // The session's presses as the pad made them (the readings' own `pressed`), and under
    // each curve given to TuningAnalysis::scoreUnder, in that order.
    const CurveScore& recordedScore() const { return m_recorded; }
    const std::vector<CurveScore>& scores() const { return m_scores; }

private:
    friend class TuningAnalysis;
    struct Bin {
        int steps = 0;
        int vibrations = 0;
        std::vector<TuningPeak> lightest;
        std::vector<TuningPeak> strongest;
        std::vector<HoldDip> dips;
        std::array<TuningPeak, kRecentPerBin> recentSteps{};
        std::array<TuningPeak, kRecentPerBin> recentOthers{};
        int recentStepCount = 0;
        int recentOtherCount = 0;
        std::array<int, kHistogramBuckets> histogram{};
    };
    void keep(const TuningPeak& peak);
    void keep(const HoldDip& dip);

    ArrowDirection m_arrow = ArrowDirection::left;
    std::array<Bin, kBins> m_bins;
    int m_steps = 0;
    int m_vibrations = 0;
    int m_unsure = 0;
    CurveScore m_recorded;
    std::vector<CurveScore> m_scores;
    struct RestSums {
        qint64 n = 0;
        double mean = 0;
        double m2 = 0;
        double highest = 0;
        void add(double force);
    };
    RestSums m_idle;
    RestSums m_still;
    RestSums m_quiet;
};

// The tuning assistant's analysis of a session: each arrow's own steps, the vibration it
// takes from its neighbours, its force at rest and the dips inside its held steps, worked
// out from the readings as they come (live from the recorder, or from a recording file),
// cheap per reading and in bounded memory.
//
// Each arrow's force is cut into rises: from the first reading above kFloor to the last,
// ended by kGap below it. A rise is told by its length and by its timing against the
// neighbours' (left and right touch up and down):
//   - short (under kShortest): vibration; ringing when a neighbour's rise began between
//     kBefore before it and kAfter after it, a bump otherwise;
//   - longer: a step, unless it began with a neighbour's and peaked at no more than
//     kCarriedShare of that neighbour's peak, which is the neighbour's load carried over
//     (in a neighbours stage) or set aside as unsure (a light foot in a jump looks alike);
//     a step under kLeastStep is a foot brushing the panel, set aside.
// Stage marks make it surer: in an arrow's neighbours stage whatever rises on it with a
// neighbour is vibration, in its steps stage whatever lasts is a step; a setAside stage
// is skipped. Readings and marks must come in time order. Deterministic.
//
// Alongside, every reading feeds the sensor health check (a dead or stuck sensor stops
// the proposal), and the presses of the session are counted under the curves asked for.
class TuningAnalysis {
public:
    static constexpr float kFloor = 0.02f;
    static constexpr qint64 kGapUs = 10'000;
    static constexpr qint64 kShortestUs = 40'000;
    static constexpr qint64 kBeforeUs = 40'000;
    static constexpr qint64 kAfterUs = 20'000;
    static constexpr float kCarriedShare = 0.25f;
    static constexpr float kLeastStep = 0.05f;
    static constexpr float kDipDepth = 0.02f;
    static constexpr qint64 kStillUs = 400'000;
    static constexpr double kLightShare = 0.6;
    static constexpr int kMaxScoredCurves = 4;

    // `header` gives the arrows' curves as the pad held them: the band the proposal keeps,
    // and the health check's reference.
    explicit TuningAnalysis(RecordingHeader header = {});
    ~TuningAnalysis();
    TuningAnalysis(TuningAnalysis&&) noexcept;
    TuningAnalysis& operator=(TuningAnalysis&&) noexcept;

    using ScoredCurves = std::vector<std::pair<ArrowDirection, ArrowThresholdCurve>>;

    // The whole recording: its readings and stage marks in time order, then finish().
    static TuningAnalysis ofRecording(const Recording& recording, const ScoredCurves& scoredCurves = {});
    // The same from a recorder's readings and marks so far, unfinished (rises under way
    // stay open): a stage done again is analysed anew with its first try's span marked
    // setAside.
    static TuningAnalysis ofReadings(const RecordingHeader& header, const ReadingStore& readings,
                                     const std::vector<StageMark>& marks,
                                     const ScoredCurves& scoredCurves = {});

    // Counts the session's presses under `curve` too (before the first reading; at most
    // kMaxScoredCurves an arrow). Returns its index in ArrowTuning::scores().
    int scoreUnder(ArrowDirection arrow, const ArrowThresholdCurve& curve);

    // A stage starting. Readings older than the mark that come after it still count in the
    // stage before.
    void mark(const StageMark& mark);
    // The next reading. True when a rise was told (a peak is new).
    bool add(const RecordedReading& reading);
    // Ends the rises still under way, as at the end of a session.
    void finish();

    const RecordingHeader& header() const { return m_header; }
    const ArrowTuning& arrow(ArrowDirection arrow) const;
    const SensorHealth& health() const;
    StageProgress progress() const;
    qint64 lastTimeUs() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    RecordingHeader m_header;
};

} // namespace vantrelle::devices
