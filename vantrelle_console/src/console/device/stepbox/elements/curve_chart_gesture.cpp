/*
 * Tracks one left-button gesture on the chart. press starts it, and a press near a vertex arms the
 * long-press timer. dragTo or the timer turns that press into a move, and end reports the outcome
 * and resets.
 */
#include "console/device/stepbox/elements/curve_chart_gesture.h"

#include <QApplication>

namespace vantrelle::console {

CurveChartGesture::CurveChartGesture(QObject* parent) : QObject(parent) {
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressDelay);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Only a press still waiting becomes a long press; in any other state the timeout is
        // ignored.
        if (m_state != State::pressed)
            return;
        m_state = State::longPressing;
        emit longPressed();
    });
}

void CurveChartGesture::press(QPointF at, bool onFreeGround) {
    m_pressedAt = at;
    if (onFreeGround) {
        m_state = State::adding;
    } else {
        m_state = State::pressed;
        m_longPress.start();
    }
}

bool CurveChartGesture::dragTo(QPointF at) {
    // Only a press near a vertex can become a drag, and only once it has moved at least the
    // platform's drag distance from where it began.
    if (m_state != State::pressed ||
        (at - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return false;
    m_longPress.stop();
    m_state = State::dragging;
    return true;
}

bool CurveChartGesture::end() {
    m_longPress.stop();
    // Read before the reset, which would make it false.
    const bool moving = isMoving();
    m_state = State::none;
    return moving;
}

} // namespace vantrelle::console
