/*
 * Finds the drawn vertices a pointer touches, comparing horizontal pixel distance only, and maps
 * the chart's drawing order to two roles: the series that stands for a curve point and the series
 * the tooltip colours for release. Both mappings depend on whether the marker series comes first
 * in the list.
 */
#include "console/device/stepbox/elements/curve_chart_touches.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vantrelle::console {

std::vector<ChartTouch> touchedVertices(const std::vector<CurveChartSeries>& all,
                                        const CurveChartGeometry& geometry, QPointF at) {
    std::vector<ChartTouch> touched;
    for (const CurveChartSeries& series : all) {
        std::optional<ChartTouch> nearest;
        for (int i = 0; i < int(series.values.size()); ++i) {
            const QPointF value = series.values[i];
            // Height is ignored, so a pointer anywhere above or below a vertex can touch it: a
            // vertex drawn at x 100 and a pointer at x 107 give a distance of 7, within the
            // 10-pixel reach.
            const qreal distance = std::abs(geometry.toPixel(value.x(), value.y()).x() - at.x());
            // Strictly nearer only: the earliest of equally near vertices stays.
            if (distance <= kChartTouchDistance && (!nearest || distance < nearest->distance))
                nearest = ChartTouch{series.kind, i, value, distance};
        }
        if (nearest)
            touched.push_back(*nearest);
    }
    // The stable sort keeps series of equal distance in drawing order.
    std::stable_sort(touched.begin(), touched.end(),
                     [](const auto& a, const auto& b) { return a.distance < b.distance; });
    return touched;
}

CurveChartSeries::Kind pickedSeries(bool liveMarkerShown) {
    // With the marker first, the upper line is at index 1; without it, the list starts with the
    // upper line and index 1 is the lower one.
    return liveMarkerShown ? CurveChartSeries::Kind::upperHysteresis
                           : CurveChartSeries::Kind::lowerHysteresis;
}

CurveChartSeries::Kind releaseColouredSeries(bool liveMarkerShown) {
    return liveMarkerShown ? CurveChartSeries::Kind::liveMarker
                           : CurveChartSeries::Kind::upperHysteresis;
}

} // namespace vantrelle::console
