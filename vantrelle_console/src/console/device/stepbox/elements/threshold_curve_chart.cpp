/*
 * An interactive chart of the arrow threshold curve held by ArrowThresholdCurveCubit, drawn by
 * m_painter along with a live marker taken from the arrow state. The mouse goes through
 * CurveChartGesture. A click on free ground adds a point through the cubit. A drag or long press
 * on a vertex of the picked series moves that point, using movePointStart, movePoint, and then
 * movePointEnd or movePointCancel. m_pointer is the last pointer position; it decides the hover
 * marking, the tooltips and the cursor. The keyboard selects a point with m_selected and steps it,
 * and the accessible description follows the selection.
 */
#include "console/device/stepbox/elements/threshold_curve_chart.h"

#include "console/common/elements/labels.h"
#include "console/device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "console/device_list/elements/busy_indicator.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace vantrelle::console {

namespace {

using devices::ArrowThresholdCurve;

// Gives a curve only when the cubit exists and its state is a successful load. Loading, failure
// and no cubit all give null.
const ArrowThresholdCurve* shownCurve(const ArrowThresholdCurveCubit* cubit) {
    if (!cubit)
        return nullptr;
    const auto* success = std::get_if<ArrowThresholdCurveLoadSuccess>(&cubit->state());
    return success ? &success->curve : nullptr;
}

} // namespace

// Mouse tracking lets hover moves reach setPointer without a button held. Calling onCurveChanged
// once sets the busy indicator and description from the first state.
ThresholdCurveChart::ThresholdCurveChart(ArrowThresholdCurveCubit* cubit, QWidget* parent)
    : QWidget(parent), m_cubit(cubit), m_busy(new BusyIndicator(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Threshold curve"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&m_gesture, &CurveChartGesture::longPressed, this, [this] {
        startMove(m_gesture.pressedAt());
        updateCursor();
    });
    if (m_cubit)
        connect(m_cubit, &CubitBase::stateChanged, this, &ThresholdCurveChart::onCurveChanged);
    onCurveChanged();
}

ThresholdCurveChart::~ThresholdCurveChart() = default;

std::vector<CurveChartSeries> ThresholdCurveChart::series() const {
    return curveChartSeries(m_arrowState, shownCurve(m_cubit));
}

std::vector<ChartTouch> ThresholdCurveChart::touchedVertices(QPointF at) const {
    return console::touchedVertices(series(), chartGeometry(), at);
}

// An empty rectangle when there is no arrow state, so the update() calls in setArrowState repaint
// nothing for a missing marker.
QRectF ThresholdCurveChart::markerRect() const {
    if (!m_arrowState)
        return {};
    return CurveChartPainter::markerRect(
        chartGeometry(), QPointF(m_arrowState->position, m_arrowState->force), QRectF(rect()));
}

// Equal states are dropped, so polling an arrow that is not moving causes no repaints.
void ThresholdCurveChart::setArrowState(std::optional<devices::ArrowState> state) {
    if (state == m_arrowState)
        return;
    // The pointer's marking and tooltip depend on the marker when it is touched, and on
    // whether there is one at all (it decides which series the tooltip and a press take).
    const auto markerTouched = [this] {
        const auto touched = m_pointer ? touchedVertices(*m_pointer) : std::vector<ChartTouch>{};
        return std::any_of(touched.begin(), touched.end(), [](const auto& t) {
            return t.series == CurveChartSeries::Kind::liveMarker;
        });
    };
    // hadMarker, wasTouched and before must be read before m_arrowState changes, because all three
    // depend on the old marker.
    const bool hadMarker = m_arrowState.has_value();
    const bool wasTouched = markerTouched();
    const QRect before = markerRect().toAlignedRect();
    m_arrowState = std::move(state);
    if (m_pointer && (hadMarker != m_arrowState.has_value() || wasTouched || markerTouched())) {
        update();
        return;
    }
    // Only the marker moved: repaint its old and new place, at the polling rate.
    update(before);
    update(markerRect().toAlignedRect());
}

// When the curve shrinks, the selection is clamped to its last point: selection 4 with 3 points
// becomes 2. With no points, min with -1 clears the selection.
void ThresholdCurveChart::onCurveChanged() {
    const bool loading =
        !m_cubit || std::holds_alternative<ArrowThresholdCurveLoadInProgress>(m_cubit->state());
    m_busy->setVisible(loading);
    if (const ArrowThresholdCurve* curve = shownCurve(m_cubit))
        m_selected = std::min(m_selected, int(curve->points.size()) - 1);
    updateDescription();
    updateCursor();
    update();
}

// The busy indicator keeps its own size and is centred on the plot area, not on the whole widget.
void ThresholdCurveChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QRect busy = m_busy->rect();
    busy.moveCenter(plotRect().center().toPoint());
    m_busy->move(busy.topLeft());
}

// The steps are ordered: frame, then series, then focus, then touches, then any load failure drawn
// on top.
void ThresholdCurveChart::paintEvent(QPaintEvent* event) {
    const CurveChartGeometry geometry = chartGeometry();
    const QRectF& plot = geometry.plotRect();
    // A widget too small to have a plot area paints nothing.
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    QPainter painter(this);
    // The axes, grid and labels change only with the size: drawn once, then copied.
    m_painter.paintFrame(painter, geometry, size());
    painter.setRenderHint(QPainter::Antialiasing);
    const auto all = series();
    m_painter.paintSeries(painter, geometry, event->rect(), all, markerRect());
    // The focus marking shows only for focus that came from the keyboard, not from a click.
    if (hasFocus() && m_keyboardFocus)
        m_painter.paintKeyboardFocus(painter, geometry, QRectF(rect()), shownCurve(m_cubit),
                                     m_selected);
    if (m_pointer)
        m_painter.paintTouches(painter, geometry, QRectF(rect()), all,
                               console::touchedVertices(all, geometry, *m_pointer));
    if (m_cubit && std::holds_alternative<ArrowThresholdCurveLoadFailure>(m_cubit->state()))
        m_painter.paintLoadFailure(painter, geometry);
}

// ---- pointer ------------------------------------------------------------------------

void ThresholdCurveChart::mousePressEvent(QMouseEvent* event) {
    // Only the left button drives gestures; other buttons are passed to the base class.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A gesture still open here never saw its release.
    endGesture(false);
    m_keyboardFocus = false;
    const QPointF at = event->position();
    // The pointer is recorded before the touch test, so a press also updates the hover marking.
    setPointer(at);
    // A click near any drawn vertex, the live marker included, adds nothing. A click that
    // adds is all its gesture does: the point it adds may be under the pointer by the time
    // the pointer moves, and a drag that started on free ground moves nothing.
    const bool adds = m_cubit && touchedVertices(at).empty();
    m_gesture.press(at, adds);
    if (adds) {
        // Coordinates are measured from the plot's top left before being turned into curve values
        // for the new point.
        const QPointF value = getTouchedCoordinates(at - plotRect().topLeft());
        m_cubit->addPoint(value.x(), value.y());
    }
    updateCursor();
}

void ThresholdCurveChart::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a click of its own.
    mousePressEvent(event);
}

void ThresholdCurveChart::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    setPointer(at);
    // While a gesture is open and the left button is no longer held, the gesture is cancelled
    // rather than committed.
    if (m_gesture.state() != CurveChartGesture::State::none &&
        !(event->buttons() & Qt::LeftButton)) {
        // The button was let go where its release never reached us.
        endGesture(false);
        updateCursor();
        return;
    }
    // dragTo returns true when this move turns the press into a drag. The move then starts from
    // the press point, not the current one, and jumps straight to the pointer.
    if (m_gesture.dragTo(at)) {
        startMove(m_gesture.pressedAt());
        movePointerTo(at);
    } else if (m_gesture.isMoving()) {
        movePointerTo(at);
    }
    updateCursor();
}

void ThresholdCurveChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A normal release commits the move. A release outside the widget clears the pointer, which
    // leaveEvent kept during the gesture.
    endGesture(true);
    if (!rect().contains(event->position().toPoint()))
        setPointer(std::nullopt);
    updateCursor();
}

void ThresholdCurveChart::hideEvent(QHideEvent* event) {
    // No release comes to a hidden chart (a collapsed card, a minimised window, another
    // page): a drag under way is cancelled rather than left open for the next one.
    endGesture(false);
    m_pointer.reset();
    QWidget::hideEvent(event);
}

void ThresholdCurveChart::leaveEvent(QEvent* event) {
    // During a gesture the pointer is kept, because the drag goes on outside the widget until
    // release.
    if (m_gesture.state() == CurveChartGesture::State::none)
        setPointer(std::nullopt);
    QWidget::leaveEvent(event);
}

// Starts a move on the first touched vertex of the series the pointer picks, which depends on
// whether the marker is shown. A press on anything else starts nothing.
void ThresholdCurveChart::startMove(QPointF at) {
    if (!m_cubit)
        return;
    // The picked series' vertices stand at the curve points' positions, in their order.
    for (const ChartTouch& t : touchedVertices(at)) {
        if (t.series == pickedSeries(showsMarker())) {
            m_cubit->movePointStart(t.index);
            return;
        }
    }
}

void ThresholdCurveChart::movePointerTo(QPointF at) {
    if (!m_cubit)
        return;
    const QPointF value = getTouchedCoordinates(at - plotRect().topLeft());
    m_cubit->movePoint(value.x(), value.y());
}

// end() reports whether a point was being moved. Only then is the cubit told to keep the new place
// or restore the old one.
void ThresholdCurveChart::endGesture(bool keepPlace) {
    const bool moving = m_gesture.end();
    if (!moving || !m_cubit)
        return;
    if (keepPlace)
        m_cubit->movePointEnd();
    else
        m_cubit->movePointCancel();
}

void ThresholdCurveChart::setPointer(std::optional<QPointF> at) {
    if (at == m_pointer)
        return;
    // Moves across free ground mark nothing, before or after: no repaint for them.
    const bool markedBefore = m_pointer && !touchedVertices(*m_pointer).empty();
    m_pointer = at;
    if (markedBefore || (m_pointer && !touchedVertices(*m_pointer).empty()))
        update();
}

// The cursor is a closed hand while moving, an open hand over a vertex that can be moved, and a
// cross otherwise. It is set only when the shape changes.
void ThresholdCurveChart::updateCursor() {
    Qt::CursorShape shape = Qt::CrossCursor;
    if (m_gesture.isMoving())
        shape = Qt::ClosedHandCursor;
    else if (m_pointer && shownCurve(m_cubit)) {
        const auto touched = touchedVertices(*m_pointer);
        const auto picked = pickedSeries(showsMarker());
        if (std::any_of(touched.begin(), touched.end(),
                        [picked](const auto& t) { return t.series == picked; }))
            shape = Qt::OpenHandCursor;
    }
    if (cursor().shape() != shape)
        setCursor(shape);
}

// ---- keyboard -----------------------------------------------------------------------

void ThresholdCurveChart::keyPressEvent(QKeyEvent* event) {
    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    const int count = curve ? int(curve->points.size()) : 0;
    // Only these four modifiers are compared, so other flags carried by the key event do not stop
    // a match.
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                 Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    const bool arrow =
        key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // Any key press switches the focus marking to keyboard style.
    m_keyboardFocus = true;

    if (key == Qt::Key_Escape && m_gesture.isMoving()) {
        endGesture(false);
        updateCursor();
        event->accept();
        return;
    }
    // Left with nothing selected picks the last point, Right picks the first. After that they stop
    // at the ends without wrapping: Left at 0 stays 0.
    if (modifiers == Qt::NoModifier && count > 0 &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home ||
         key == Qt::Key_End)) {
        if (key == Qt::Key_Home)
            select(0);
        else if (key == Qt::Key_End)
            select(count - 1);
        else if (key == Qt::Key_Left)
            select(m_selected < 0 ? count - 1 : std::max(0, m_selected - 1));
        else
            select(m_selected < 0 ? 0 : std::min(count - 1, m_selected + 1));
        event->accept();
        return;
    }
    // Shift moves by smallStep and Shift+Ctrl by largeStep. Right and Up add to position and
    // force, Left and Down take away; other modifier mixes go to the base class.
    if (arrow && (modifiers == Qt::ShiftModifier ||
                  modifiers == (Qt::ShiftModifier | Qt::ControlModifier))) {
        const double step = modifiers & Qt::ControlModifier ? largeStep : smallStep;
        const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
        const double dy = key == Qt::Key_Down ? -step : key == Qt::Key_Up ? step : 0;
        stepSelected(dx, dy);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Selecting the current index again skips the description update and repaint.
void ThresholdCurveChart::select(int index) {
    if (index == m_selected)
        return;
    m_selected = index;
    updateDescription();
    update();
}

void ThresholdCurveChart::stepSelected(double dPosition, double dForce) {
    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    // Stepping does nothing without a loaded curve or with a selection outside it.
    if (!curve || m_selected < 0 || m_selected >= int(curve->points.size()))
        return;
    // The selected point and no other, whatever is still out to the pad.
    m_cubit->stepPoint(m_selected, dPosition, dForce);
}

// Tab, Backtab and shortcut focus count as keyboard focus and select the first point if none is
// selected. Focus from a click selects nothing.
void ThresholdCurveChart::focusInEvent(QFocusEvent* event) {
    const auto reason = event->reason();
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      reason == Qt::ShortcutFocusReason;
    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    if (m_keyboardFocus && m_selected < 0 && curve && !curve->points.empty())
        m_selected = 0;
    updateDescription();
    update();
    QWidget::focusInEvent(event);
}

// Repaints so the focus marking disappears along with the focus.
void ThresholdCurveChart::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

// With point 2 of 5 selected, the description starts "Point 2 of 5: position …, force …" before
// the key help. Without a valid selection, only the key help is given.
void ThresholdCurveChart::updateDescription() {
    const ArrowThresholdCurve* curve = shownCurve(m_cubit);
    QString description =
        QStringLiteral("Left and Right select a point; Shift with an arrow key moves it.");
    if (curve && m_selected >= 0 && m_selected < int(curve->points.size())) {
        const auto& point = curve->points[m_selected];
        description = QStringLiteral("Point %1 of %2: position %3, force %4. ")
                          .arg(m_selected + 1)
                          .arg(curve->points.size())
                          .arg(twoDecimals(point.position()), twoDecimals(point.force())) +
                      description;
    }
    // The description is set only when its text changes.
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

} // namespace vantrelle::console
