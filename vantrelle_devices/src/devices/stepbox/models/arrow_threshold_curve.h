#pragma once

#include <vector>

namespace vantrelle::devices {

// What a pad keeps of a curve: at least one point and at most kMaxCurvePoints (its index
// travels as one byte, and the firmware's table is smaller still), each at least
// kMinPointGap along the panel from its neighbours.
inline constexpr int kMaxCurvePoints = 16;
inline constexpr float kMinPointGap = 0.035f;
static_assert(kMaxCurvePoints <= 255);

// Whether the pad accepts points at these positions side by side. The pad compares
// singles, and lets a neighbour's bound computed in double and rounded to a single land a
// rounding step inside the gap.
bool keptApartOnPad(double lower, double upper);

// One point of a threshold curve. Construction refuses values outside the panel's
// ranges with an ArgumentError; NaN is let through, as it compares false to both bounds.
class ArrowThresholdCurvePoint {
public:
    ArrowThresholdCurvePoint(double position, double force);

    double position() const { return m_position; }
    double force() const { return m_force; }

    bool operator==(const ArrowThresholdCurvePoint&) const = default;

private:
    double m_position;
    double m_force;
};

// The force needed to press an arrow as a function of the position, with a hysteresis
// band around it. Points come in the pad's order, which the editor keeps sorted.
struct ArrowThresholdCurve {
    double bottomHysteresis = 0.0;
    double topHysteresis = 0.0;
    std::vector<ArrowThresholdCurvePoint> points;

    ArrowThresholdCurve copyWith(std::vector<ArrowThresholdCurvePoint> newPoints) const {
        return {bottomHysteresis, topHysteresis, std::move(newPoints)};
    }

    bool operator==(const ArrowThresholdCurve&) const = default;
};

// The force the pad compares with at `position`, in its single precision: straight lines
// between the points, flat beyond the end points. A curve without points never presses.
float thresholdAt(const ArrowThresholdCurve& curve, float position);

} // namespace vantrelle::devices
