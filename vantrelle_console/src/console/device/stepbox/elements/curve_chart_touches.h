#pragma once

#include "console/device/stepbox/elements/curve_chart_geometry.h"
#include "console/device/stepbox/elements/curve_chart_series.h"

#include <QPointF>
#include <vector>

namespace vantrelle::console {

// One drawn vertex near a pointer.
struct ChartTouch {
    CurveChartSeries::Kind series;
    int index;      // the vertex's place in its series; for the curve-based series, the point's
    QPointF value;  // (position, force) as drawn
    qreal distance; // horizontal only, in logical pixels
    bool operator==(const ChartTouch&) const = default;
};

// How near a pointer must come to a vertex to touch it, across only, in logical pixels.
inline constexpr qreal kChartTouchDistance = 10;

// The vertices a pointer at `at` (widget coordinates) touches: the nearest of each series
// (the earliest of equally near ones), nearest first, ties in drawing order.
std::vector<ChartTouch> touchedVertices(const std::vector<CurveChartSeries>& all,
                                        const CurveChartGeometry& geometry, QPointF at);

// The series whose touched vertex stands for a curve point: a press there picks the point up,
// the cursor offers to, and the tooltip gives that vertex's force. It is the second series
// drawn: the upper hysteresis line while the live marker is drawn first, the lower one
// without a reading.
CurveChartSeries::Kind pickedSeries(bool liveMarkerShown);

// The series the tooltip writes in the release colour: the first one drawn (the live marker,
// or the upper hysteresis line without a reading); the others are in the press colour.
CurveChartSeries::Kind releaseColouredSeries(bool liveMarkerShown);

} // namespace vantrelle::console
