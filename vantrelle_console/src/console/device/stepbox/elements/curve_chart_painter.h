#pragma once

#include "console/device/stepbox/elements/curve_chart_geometry.h"
#include "console/device/stepbox/elements/curve_chart_series.h"
#include "console/device/stepbox/elements/curve_chart_touches.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"

#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <vector>

class QPainter;

namespace vantrelle::console {

// Draws the threshold curve chart, part by part, in the widget's coordinates: the frame
// (plot, grid, axis labels), the series, the keyboard's selection and the pointer's
// touches. It keeps the frame drawn once for a size, as it changes with nothing else.
class CurveChartPainter {
public:
    // The plot's background, its grid and border and the axes' labels, from the copy kept
    // for this size and pixel ratio.
    void paintFrame(QPainter& painter, const CurveChartGeometry& geometry, QSize size);
    // The hysteresis band with its fills, the curve with its dots and the live marker; only
    // `exposed` needs to be right.
    void paintSeries(QPainter& painter, const CurveChartGeometry& geometry, const QRectF& exposed,
                     const std::vector<CurveChartSeries>& all, const QRectF& markerRect) const;
    // A ring around the widget `bounds`, and the selected point ringed with its readout.
    void paintKeyboardFocus(QPainter& painter, const CurveChartGeometry& geometry,
                            const QRectF& bounds, const devices::ArrowThresholdCurve* curve,
                            int selected) const;
    // Each touched vertex marked down to the axis, and a tooltip above the highest.
    void paintTouches(QPainter& painter, const CurveChartGeometry& geometry, const QRectF& bounds,
                      const std::vector<CurveChartSeries>& all,
                      const std::vector<ChartTouch>& touched) const;
    void paintLoadFailure(QPainter& painter, const CurveChartGeometry& geometry) const;

    // Where the live marker at `value` is drawn, dot and edge included, within `bounds`;
    // empty for a reading that has no place.
    static QRectF markerRect(const CurveChartGeometry& geometry, QPointF value,
                             const QRectF& bounds);

private:
    void drawFrame(QPainter& painter, const CurveChartGeometry& geometry) const;

    QPixmap m_frame;
    QSize m_frameSize;
};

} // namespace vantrelle::console
