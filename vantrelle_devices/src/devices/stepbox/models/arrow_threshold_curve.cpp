#include "devices/stepbox/models/arrow_threshold_curve.h"

#include "vantrelle/core/errors.h"

namespace vantrelle::devices {

bool keptApartOnPad(double lower, double upper) {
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

} // namespace vantrelle::devices
