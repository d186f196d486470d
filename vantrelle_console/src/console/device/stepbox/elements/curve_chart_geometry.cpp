/*
 * Maps between curve values and widget pixels: ofChart places the plot inside the axis areas and
 * margins, toPixel scales linearly with force growing upward, and toValueInPlot inverts it.
 */
#include "console/device/stepbox/elements/curve_chart_geometry.h"

#include <algorithm>

namespace vantrelle::console {

CurveChartGeometry CurveChartGeometry::ofChart(QSizeF size) {
    // For a 500 by 300 widget the plot is 448 by 256 at (40, 12), and toPixel(0, 1) then gives
    // (264, 12).
    const QRectF plot(leftAxisSize, topPadding,
                      std::max<qreal>(0, size.width() - leftAxisSize - rightPadding),
                      std::max<qreal>(0, size.height() - bottomAxisSize - topPadding));
    return CurveChartGeometry(plot, positionRange, forceRange);
}

QPointF CurveChartGeometry::toPixel(double position, double force) const {
    return {m_plot.left() + (position - m_position.min) * m_plot.width() / m_position.span(),
            m_plot.top() + m_plot.height() -
                (force - m_force.min) * m_plot.height() / m_force.span()};
}

QPointF CurveChartGeometry::toValueInPlot(QPointF inPlot) const {
    const QSizeF size = m_plot.size();
    return {inPlot.x() * m_position.span() / size.width() + m_position.min,
            (size.height() - inPlot.y()) * m_force.span() / size.height() + m_force.min};
}

} // namespace vantrelle::console
