#pragma once

#include "devices/stepbox/recording/recording.h"

#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vantrelle::devices {

// Which of an arrow's two force sensors.
enum class SensorSide { left, right };

// "left", "right"
QString sideName(SensorSide side);

// What can be wrong with a sensor, as the health check names it.
enum class SensorFault {
    dead,         // gives nothing when stepped on, or sits at the bottom of its range
    stuck,        // holds one value whatever happens
    noisy,        // its reading at rest shakes several times more than it should
    drifting,     // its reading at rest moves fast enough to reach the curve within the hour
    weak,         // takes far less of the load than its partner for the same foot
    swapped,      // the arrow's two sensors are wired the wrong way round
    intermittent, // drops to its resting value for short spells while loaded
};

// "dead", "stuck", ... as in the check's JSON.
QString faultName(SensorFault fault);

// One figure a finding rests on: {"share", 0.01, "of the load"}.
struct HealthFigure {
    QString name;
    double value = 0;
    QString unit;
    bool operator==(const HealthFigure&) const = default;
};

struct SensorFinding {
    SensorFault kind = SensorFault::dead;
    ArrowDirection arrow = ArrowDirection::left;
    // The sensor at fault; for `swapped` the left one, the title naming both.
    SensorSide side = SensorSide::left;
    QString title;    // "The left sensor of the up arrow reads nothing when stepped on"
    QString advice;   // "Check its connector; if it stays, replace the sensor"
    QString evidence; // the figures in words
    std::vector<HealthFigure> figures;
    // The readings it rests on, on the recording's clock.
    qint64 fromUs = 0;
    qint64 toUs = 0;
    int steps = 0;          // steps on the arrow in that time
    double idleSeconds = 0; // time the arrow and its neighbours were at rest
    double confidence = 0;  // 0..1

    bool operator==(const SensorFinding&) const = default;
};

// What was measured of one sensor, faulty or not.
struct SensorSummary {
    ArrowDirection arrow = ArrowDirection::left;
    SensorSide side = SensorSide::left;
    qint64 readings = 0;
    int steps = 0;             // the arrow's steps
    double idleSeconds = 0;    // the arrow's time at rest
    std::optional<double> restingCounts;   // its reading at rest
    std::optional<double> noiseCounts;     // standard deviation at rest
    std::optional<double> driftPerHour;    // of its resting reading, counts an hour, once
                                           // measured over a minute
    std::optional<double> shareAtMiddle;   // its share of a foot in the panel's middle
    double bottomShare = 0;                // of its readings, at the bottom of its range
    double topShare = 0;                   // of its readings, at the top
    // Enough steps and rest seen for "no finding" to mean healthy.
    bool enoughToJudge = false;

    bool operator==(const SensorSummary&) const = default;
};

// The health of a pad's eight force sensors, worked out from its readings as they come:
// live from the recorder or from a recording file. Cheap per reading, with a fixed amount
// of memory however long it runs (running sums and a few small windows).
//
// Readings must come in time order; they may be of any of the arrows, in any mix.
class SensorHealth {
public:
    // `curves` gives each arrow's threshold curve, whose lowest point sets how far a
    // sensor's resting reading may drift; an arrow without one is judged against
    // kAssumedLowestThreshold.
    explicit SensorHealth(std::vector<std::pair<ArrowDirection, ArrowThresholdCurve>> curves = {});
    ~SensorHealth();
    SensorHealth(SensorHealth&&) noexcept;
    SensorHealth& operator=(SensorHealth&&) noexcept;

    // The curves of a recording's header.
    static SensorHealth forRecording(const RecordingHeader& header);

    void add(const RecordedReading& reading);
    void add(std::span<const RecordedReading> readings);
    void add(const ReadingStore& readings);

    // What is wrong so far, in the order of the arrows and sensors. A finding once made
    // stays (a sensor dead for ten steps and fine afterwards has a loose contact), its
    // evidence growing as more readings back it.
    std::vector<SensorFinding> findings() const;

    // Every sensor of the arrows seen, left before right, in arrow order.
    std::vector<SensorSummary> sensors() const;

    // The lowest threshold assumed for an arrow without a curve: below any curve a pad
    // ships with.
    static constexpr double kAssumedLowestThreshold = 0.3;

    // A step, as the analysis (and the guided check's step count) counts one: the load
    // rises above kStepStartForce and falls below kStepEndForce; it counts when its peak
    // reaches kStepMinPeak, more than a neighbour's shaking gives.
    static constexpr double kStepStartForce = 0.10;
    static constexpr double kStepEndForce = 0.05;
    static constexpr double kStepMinPeak = 0.2;

private:
    struct Tracks;
    std::unique_ptr<Tracks> m_tracks;
};

// The findings of a whole recording.
std::vector<SensorFinding> checkRecording(const Recording& recording);

} // namespace vantrelle::devices
