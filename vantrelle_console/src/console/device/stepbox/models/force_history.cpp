/*
 * Keeps a rolling window of one arrow's readings, each judged against press and release thresholds
 * taken from its curve at the reading's position. curveForceAt interpolates the curve; add stamps
 * a sample, trims old readings and tracks the peak of the latest pressed run.
 */
#include "console/device/stepbox/models/force_history.h"

#include <algorithm>

namespace vantrelle::console {

std::optional<double> curveForceAt(const devices::ArrowThresholdCurve& curve, double position) {
    const auto& points = curve.points;
    if (points.empty())
        return std::nullopt;
    // Written so that a NaN position also gets the first point's force.
    if (!(position > points.front().position()))
        return points.front().force();
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto& a = points[i - 1];
        const auto& b = points[i];
        if (position > b.position())
            continue;
        const double span = b.position() - a.position();
        // Two points at one position: the later one holds from there on.
        if (span <= 0)
            return b.force();
        // For a=(0, 0.2), b=(0.5, 0.6) and position 0.25: 0.2 + 0.4 × 0.25 / 0.5 = 0.4.
        return a.force() + (b.force() - a.force()) * (position - a.position()) / span;
    }
    return points.back().force();
}

void ForceHistory::add(qint64 at, const devices::ArrowState& state,
                       const devices::ArrowThresholdCurve* curve) {
    ForceSample sample{at, state.force, state.pressed, std::nullopt, std::nullopt};
    if (curve) {
        if (const auto force = curveForceAt(*curve, state.position)) {
            sample.pressThreshold = std::clamp(*force + curve->topHysteresis, 0.0, 1.0);
            sample.releaseThreshold = std::clamp(*force - curve->bottomHysteresis, 0.0, 1.0);
        }
    }
    // A clock that went back (another source of readings) would fold the line on itself.
    if (!m_samples.empty() && at < m_samples.back().at)
        clear();
    m_samples.push_back(sample);
    // The front reading stays until the next one is also past the span, so the line reaches the
    // window's edge.
    while (m_samples.size() > 2 && m_samples[1].at <= at - spanMs)
        m_samples.pop_front();

    if (state.pressed) {
        // m_inStep means the previous reading was pressed and set the peak, so dereferencing is
        // sound.
        m_lastStepPeak = m_inStep ? std::max(*m_lastStepPeak, state.force) : state.force;
        m_inStep = true;
    } else {
        m_inStep = false;
    }
}

void ForceHistory::clear() {
    m_samples.clear();
    m_lastStepPeak.reset();
    m_inStep = false;
}

} // namespace vantrelle::console
