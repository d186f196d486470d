#pragma once

#include "devices/stepbox/models/arrow_threshold_curve.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vantrelle::cli {

// Where the console's curve editor inserts a new point: before the first point that lies
// further right, so a point at an existing position goes after it and the list stays
// ordered by position.
inline int insertionIndex(const std::vector<devices::ArrowThresholdCurvePoint>& points,
                          double position) {
    const auto after = std::find_if(points.begin(), points.end(), [position](const auto& point) {
        return point.position() > position;
    });
    return static_cast<int>(after - points.begin());
}

// The positions point `index` may take without passing a neighbour; the pad itself
// decides how close it may come to them.
struct PositionRange {
    double min = -1.0;
    double max = 1.0;
};

inline PositionRange movableRange(const std::vector<devices::ArrowThresholdCurvePoint>& points,
                                  int index) {
    PositionRange range;
    if (index > 0)
        range.min = points[static_cast<std::size_t>(index - 1)].position();
    if (static_cast<std::size_t>(index + 1) < points.size())
        range.max = points[static_cast<std::size_t>(index + 1)].position();
    return range;
}

} // namespace vantrelle::cli
