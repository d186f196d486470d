#pragma once

#include <QObject>
#include <QPointF>
#include <QTimer>
#include <chrono>

namespace vantrelle::console {

// What the left button is doing on the threshold curve chart. A press near a vertex may
// become a move of a point, by a drag past the platform's drag distance or by holding
// still for the long-press delay; a press on free ground adds a point and is all its
// gesture does. The chart says what a press touched and acts on what this reports.
class CurveChartGesture : public QObject {
    Q_OBJECT
public:
    enum class State { none, pressed, adding, dragging, longPressing };

    // Long enough to be told from a click, as in touch interfaces.
    static constexpr std::chrono::milliseconds longPressDelay{500};

    explicit CurveChartGesture(QObject* parent = nullptr);

    State state() const { return m_state; }
    // A point is being moved, by a drag or after a long press.
    bool isMoving() const { return m_state == State::dragging || m_state == State::longPressing; }
    QPointF pressedAt() const { return m_pressedAt; }

    // The button went down at `at`, on free ground (adding a point) or not.
    void press(QPointF at, bool onFreeGround);
    // The pointer moved to `at` with the button held. True when this made the press a drag:
    // the move starts from where the button went down.
    bool dragTo(QPointF at);
    // The gesture is over, its release seen or lost. True when a point was being moved.
    bool end();

signals:
    // The press was held still: the move starts from where the button went down.
    void longPressed();

private:
    State m_state = State::none;
    QPointF m_pressedAt;
    QTimer m_longPress;
};

} // namespace vantrelle::console
