/*
 * Checks curve points against the panel's ranges, tests whether two neighbouring positions stay
 * kMinPointGap apart in single precision, and reads the threshold by interpolating in singles
 * between the curve's points.
 */
#include "devices/stepbox/models/arrow_threshold_curve.h"

#include "vantrelle/core/errors.h"

#include <limits>

namespace vantrelle::devices {

bool keptApartOnPad(double lower, double upper) {
    // The float difference may fall this much short of kMinPointGap; for example, 0.0349995 still
    // passes.
    constexpr float kRounding = 1e-6f;
    return static_cast<float>(upper) - static_cast<float>(lower) >= kMinPointGap - kRounding;
}

ArrowThresholdCurvePoint::ArrowThresholdCurvePoint(double position, double force)
    : m_position(position), m_force(force) {
    if (position < -1.0 || position > 1.0)
        throw ArgumentError(QStringLiteral("position"),
                            QStringLiteral("must be between -1.0 and 1.0"),
                            QString::number(position));
    if (force < 0.0 || force > 1.0)
        throw ArgumentError(QStringLiteral("force"), QStringLiteral("must be between 0.0 and 1.0"),
                            QString::number(force));
}

float thresholdAt(const ArrowThresholdCurve& curve, float position) {
    const auto& points = curve.points;
    if (points.empty())
        return std::numeric_limits<float>::infinity();
    if (position <= static_cast<float>(points.front().position()))
        return static_cast<float>(points.front().force());
    // Finds the first point at or past `position` and interpolates from its predecessor; for
    // example, points (0, 0.4) and (0.5, 0.6) at 0.25 give 0.5.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto ax = static_cast<float>(points[i - 1].position());
        const auto ay = static_cast<float>(points[i - 1].force());
        const auto bx = static_cast<float>(points[i].position());
        const auto by = static_cast<float>(points[i].force());
        // Two points at one position would divide by zero, so the later point's force is taken
        // instead.
        if (position <= bx)
            return bx - ax <= 0 ? by : ay + (by - ay) * (position - ax) / (bx - ax);
    }
    return static_cast<float>(points.back().force());
}

} // namespace vantrelle::devices
