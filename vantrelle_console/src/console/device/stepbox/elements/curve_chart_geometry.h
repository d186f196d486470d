#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace vantrelle::console {

// Where the threshold curve chart draws a value: the plot's rectangle in the widget and the
// ranges of position (across, left to right) and force (up, bottom to top) it spans. The
// mapping runs on past the plot's edges, so that a vertex beyond a range is placed beyond
// the plot (and may be clipped) rather than piled up on its edge.
class CurveChartGeometry {
public:
    struct Range {
        double min;
        double max;
        constexpr double span() const { return max - min; }
    };

    static constexpr Range positionRange{-1.1, 1.1};
    static constexpr Range forceRange{0.0, 1.0};
    // Room for the force labels on the left and the position labels below, and a margin
    // above and to the right, so that the top label, points at full force and points at
    // the right end are drawn whole.
    static constexpr qreal leftAxisSize = 40;
    static constexpr qreal bottomAxisSize = 32;
    static constexpr qreal topPadding = 12;
    static constexpr qreal rightPadding = 12;

    CurveChartGeometry(QRectF plot, Range position, Range force)
        : m_plot(plot), m_position(position), m_force(force) {}

    // The chart's own layout in a widget of `size`: the plot between the axis areas and
    // the margins, never of negative size.
    static CurveChartGeometry ofChart(QSizeF size);

    const QRectF& plotRect() const { return m_plot; }
    const Range& position() const { return m_position; }
    const Range& force() const { return m_force; }

    // Where (position, force) is drawn, in widget coordinates.
    QPointF toPixel(double position, double force) const;
    // The (position, force) drawn at `inPlot`, measured from the plot's top-left corner:
    // the inverse of toPixel. Without a plot (zero width or height) there is none, and the
    // result is not finite.
    QPointF toValueInPlot(QPointF inPlot) const;
    // The same from widget coordinates.
    QPointF toValue(QPointF at) const { return toValueInPlot(at - m_plot.topLeft()); }

private:
    QRectF m_plot;
    Range m_position;
    Range m_force;
};

} // namespace vantrelle::console
