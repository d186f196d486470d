#pragma once

#include "devices/stepbox/models/arrow_state.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

class QPainter;

namespace vantrelle::console {

class ArrowThresholdCurveCubit;
class BusyIndicator;

// One drawn vertex near a pointer.
struct ChartTouch {
    int series;     // the series' place in drawing order
    int index;      // the vertex's place in its series; for the curve-based series, the point's
    QPointF value;  // (position, force) as drawn
    qreal distance; // horizontal only, in logical pixels
    bool operator==(const ChartTouch&) const = default;
};

// The threshold curve of one arrow with its hysteresis band and the arrow's live
// reading, drawn over fixed ranges; a click on free ground adds a point and a drag moves
// one. The keyboard does the same: Left and Right select a point, Shift with an arrow
// key moves it a small step (Ctrl+Shift a large one). The chart keeps no curve of its
// own: it draws what the editor holds and the last arrow state it was given.
//
// A drag that loses its release (the chart hidden, the button let go where no release
// reached us, a new press) or that Escape ends is cancelled: the point goes back to where
// the pad has it and nothing is sent.
class ThresholdCurveChart : public QWidget {
    Q_OBJECT
public:
    static constexpr double minPosition = -1.1;
    static constexpr double maxPosition = 1.1;
    static constexpr int leftAxisSize = 40;
    static constexpr int bottomAxisSize = 32;
    static constexpr qreal touchDistance = 10;
    static constexpr double smallStep = 0.01;
    static constexpr double largeStep = 0.1;

    explicit ThresholdCurveChart(ArrowThresholdCurveCubit* cubit, QWidget* parent = nullptr);
    ~ThresholdCurveChart() override;

    // The plot without its axis-label areas, in widget coordinates.
    QRectF plotRect() const;
    // The curve coordinates (position, force) under a pointer at `inPlot`, measured from
    // the plot's top-left corner.
    QPointF getTouchedCoordinates(QPointF inPlot) const;
    // Where (position, force) is drawn, in widget coordinates; the inverse of the above.
    QPointF pointAt(double position, double force) const;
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
    struct Series;
    // `adding`: a press on free ground, which added a point and moves nothing.
    enum class Gesture { none, pressed, adding, dragging, longPressing };

    std::vector<Series> series() const;
    void paintFrame(QPainter& painter, const QRectF& plot) const;
    void paintSeries(QPainter& painter, const QRectF& plot, const QRectF& exposed,
                     const std::vector<Series>& all) const;
    void paintKeyboardFocus(QPainter& painter, const QRectF& plot) const;
    void paintTouches(QPainter& painter, const QRectF& plot, const std::vector<Series>& all) const;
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
    QPixmap m_frame;
    QSize m_frameSize;

    Gesture m_gesture = Gesture::none;
    QPointF m_pressAt;
    QTimer m_longPress;
    // Where the mouse is over the chart, for the touch marking and the tooltip.
    std::optional<QPointF> m_pointer;
    int m_selected = -1;
    bool m_keyboardFocus = false;
};

} // namespace vantrelle::console
