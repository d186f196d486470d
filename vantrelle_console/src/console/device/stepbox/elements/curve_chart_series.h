#pragma once

#include "devices/stepbox/models/arrow_state.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"

#include <QColor>
#include <QPointF>
#include <optional>
#include <vector>

namespace vantrelle::console {

// What the threshold curve chart draws, each kind at most once: the live marker while a
// reading is shown, and with a curve its hysteresis band's upper and lower lines and the
// curve itself, whose vertices stand at the curve points' positions in their order.
struct CurveChartSeries {
    enum class Kind { liveMarker, upperHysteresis, lowerHysteresis, curve };

    Kind kind;
    QColor color;
    std::vector<QPointF> values; // (position, force)
};

// The series in drawing order: the marker first, then the upper and lower hysteresis
// lines, then the curve.
std::vector<CurveChartSeries> curveChartSeries(const std::optional<devices::ArrowState>& reading,
                                               const devices::ArrowThresholdCurve* curve);

// The series of `kind` in `all`, or null.
const CurveChartSeries* findSeries(const std::vector<CurveChartSeries>& all,
                                   CurveChartSeries::Kind kind);

} // namespace vantrelle::console
