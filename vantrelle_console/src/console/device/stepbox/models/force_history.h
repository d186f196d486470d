#pragma once

#include "devices/stepbox/models/arrow_state.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"

#include <QtGlobal>
#include <deque>
#include <optional>

namespace vantrelle::console {

// One reading of an arrow with the thresholds it was judged against at that moment.
struct ForceSample {
    qint64 at = 0; // milliseconds on a monotonic clock
    double force = 0;
    bool pressed = false;
    // The curve's force at the reading's position plus the top hysteresis, and minus the
    // bottom one (both within 0..1); none while no curve was known.
    std::optional<double> pressThreshold;
    std::optional<double> releaseThreshold;
    bool operator==(const ForceSample&) const = default;
};

// The curve's force at `position`: straight between neighbouring points, level with the
// end points beyond them; none for a curve without points.
std::optional<double> curveForceAt(const devices::ArrowThresholdCurve& curve, double position);

// The last few seconds of one arrow's readings, and the peak force of its last step (the
// highest force of the latest run of pressed readings, the one under way included).
class ForceHistory {
public:
    static constexpr qint64 spanMs = 10'000;

    // A reading taken at `at`, judged against `curve` when one is known. Readings older
    // than the span before it are dropped, but for one that carries the line to the edge.
    void add(qint64 at, const devices::ArrowState& state,
             const devices::ArrowThresholdCurve* curve);
    void clear();

    const std::deque<ForceSample>& samples() const { return m_samples; }
    bool isEmpty() const { return m_samples.empty(); }
    // The time of the latest reading.
    qint64 head() const { return m_samples.empty() ? 0 : m_samples.back().at; }
    std::optional<double> lastStepPeak() const { return m_lastStepPeak; }

private:
    std::deque<ForceSample> m_samples;
    std::optional<double> m_lastStepPeak;
    bool m_inStep = false;
};

} // namespace vantrelle::console
