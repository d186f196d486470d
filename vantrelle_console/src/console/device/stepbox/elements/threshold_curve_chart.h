#pragma once

#include "console/device/stepbox/elements/curve_chart_geometry.h"
#include "console/device/stepbox/elements/curve_chart_gesture.h"
#include "console/device/stepbox/elements/curve_chart_painter.h"
#include "console/device/stepbox/elements/curve_chart_series.h"
#include "console/device/stepbox/elements/curve_chart_touches.h"
#include "devices/stepbox/models/arrow_state.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

namespace vantrelle::console {

class ArrowThresholdCurveCubit;
class BusyIndicator;

// The threshold curve of one arrow with its hysteresis band and the arrow's live
// reading, drawn over fixed ranges; a click on free ground adds a point and a drag moves
// one. The keyboard does the same: Left and Right select a point, Shift with an arrow
// key moves it a small step (Ctrl+Shift a large one). The chart keeps no curve of its
// own: it draws what the editor holds and the last arrow state it was given.
//
// A drag that loses its release (the chart hidden, the button let go where no release
// reached us, a new press) or that Escape ends is cancelled: the point goes back to where
// the pad has it and nothing is sent.
//
// Its parts: where values are drawn (CurveChartGeometry), what is drawn (CurveChartSeries),
// what a pointer touches (touchedVertices), what the button is doing (CurveChartGesture)
// and the drawing itself (CurveChartPainter); the widget ties them to its events.
class ThresholdCurveChart : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal leftAxisSize = CurveChartGeometry::leftAxisSize;
    static constexpr qreal bottomAxisSize = CurveChartGeometry::bottomAxisSize;
    static constexpr double smallStep = 0.01;
    static constexpr double largeStep = 0.1;

    explicit ThresholdCurveChart(ArrowThresholdCurveCubit* cubit, QWidget* parent = nullptr);
    ~ThresholdCurveChart() override;

    // Where values are drawn at the present size.
    CurveChartGeometry chartGeometry() const { return CurveChartGeometry::ofChart(size()); }
    // The plot without its axis-label areas, in widget coordinates.
    QRectF plotRect() const { return chartGeometry().plotRect(); }
    // The curve coordinates (position, force) under a pointer at `inPlot`, measured from
    // the plot's top-left corner.
    QPointF getTouchedCoordinates(QPointF inPlot) const {
        return chartGeometry().toValueInPlot(inPlot);
    }
    // Where (position, force) is drawn, in widget coordinates; the inverse of the above.
    QPointF pointAt(double position, double force) const {
        return chartGeometry().toPixel(position, force);
    }
    // The vertices a pointer at `at` (widget coordinates) touches, nearest first.
    std::vector<ChartTouch> touchedVertices(QPointF at) const;

    // The point chosen with Left and Right, or -1.
    int selectedPoint() const { return m_selected; }
    const std::optional<devices::ArrowState>& arrowState() const { return m_arrowState; }
    // Where the live marker is drawn, dot and edge included; empty without one.
    QRectF markerRect() const;

    QSize sizeHint() const override { return {640, 320}; }
    QSize minimumSizeHint() const override { return {240, 160}; }

public slots:
    // The arrow's live reading, or nothing while there is none.
    void setArrowState(std::optional<devices::ArrowState> state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::vector<CurveChartSeries> series() const;
    // Whether the live marker is drawn, first of the series.
    bool showsMarker() const { return m_arrowState.has_value(); }
    void onCurveChanged();
    void startMove(QPointF at);
    void movePointerTo(QPointF at);
    // Sends the dragged point's place, or cancels the drag.
    void endGesture(bool keepPlace);
    void select(int index);
    void stepSelected(double dPosition, double dForce);
    void setPointer(std::optional<QPointF> at);
    void updateCursor();
    void updateDescription();

    QPointer<ArrowThresholdCurveCubit> m_cubit;
    std::optional<devices::ArrowState> m_arrowState;
    BusyIndicator* m_busy = nullptr;
    CurveChartPainter m_painter;
    CurveChartGesture m_gesture;
    // Where the mouse is over the chart, for the touch marking and the tooltip.
    std::optional<QPointF> m_pointer;
    int m_selected = -1;
    bool m_keyboardFocus = false;
};

} // namespace vantrelle::console
