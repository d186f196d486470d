/*
 * Builds the list of series the threshold curve chart draws from an optional live reading and an
 * optional curve, and finds one of them by kind. The marker series has a single vertex at the
 * reading's (position, force), coloured by whether the arrow is pressed. Each of the three
 * curve-based series gets one vertex per curve point, in the points' order, so one index names the
 * same point in all three.
 */
#include "console/device/stepbox/elements/curve_chart_series.h"

#include "console/device/stepbox/elements/threshold_colors.h"
#include "console/theme/theme.h"

#include <algorithm>

namespace vantrelle::console {

std::vector<CurveChartSeries> curveChartSeries(const std::optional<devices::ArrowState>& reading,
                                               const devices::ArrowThresholdCurve* curve) {
    using Kind = CurveChartSeries::Kind;
    using threshold_colors::withAlpha;
    std::vector<CurveChartSeries> all;
    // At most four series: the marker and the three taken from the curve.
    all.reserve(4);
    if (reading)
        all.push_back({Kind::liveMarker,
                       reading->pressed ? threshold_colors::press : threshold_colors::release,
                       {QPointF(reading->position, reading->force)}});
    // Without a curve only the marker is returned; with neither a reading nor a curve the list is
    // empty.
    if (!curve)
        return all;
    CurveChartSeries upper{Kind::upperHysteresis, withAlpha(threshold_colors::press, 0.4), {}};
    CurveChartSeries lower{Kind::lowerHysteresis, withAlpha(threshold_colors::release, 0.4), {}};
    CurveChartSeries line{Kind::curve, theme::accent, {}};
    for (const auto& point : curve->points) {
        // The band's upper edge is the force raised by topHysteresis and kept in [0, 1]: a force
        // of 0.9 with a top hysteresis of 0.2 gives 1.1, drawn at 1.0.
        upper.values.emplace_back(std::clamp(point.position(), -1.0, 1.0),
                                  std::clamp(point.force() + curve->topHysteresis, 0.0, 1.0));
        // A force of 0.05 with a bottom hysteresis of 0.1 gives -0.05, drawn at 0.
        lower.values.emplace_back(point.position(),
                                  std::clamp(point.force() - curve->bottomHysteresis, 0.0, 1.0));
        line.values.emplace_back(point.position(), point.force());
    }
    // The order marker, upper, lower, curve is the drawing order that pickedSeries and
    // releaseColouredSeries count on.
    all.push_back(std::move(upper));
    all.push_back(std::move(lower));
    all.push_back(std::move(line));
    return all;
}

const CurveChartSeries* findSeries(const std::vector<CurveChartSeries>& all,
                                   CurveChartSeries::Kind kind) {
    // Takes the first match; each kind is pushed at most once, so it is the only one.
    const auto found = std::find_if(all.begin(), all.end(),
                                    [kind](const CurveChartSeries& s) { return s.kind == kind; });
    return found == all.end() ? nullptr : &*found;
}

} // namespace vantrelle::console
