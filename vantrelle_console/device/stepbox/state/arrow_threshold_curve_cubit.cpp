/*
 * Keeps a local copy of one arrow's threshold curve in step with the pad. update posts an
 * in-progress state and starts a detached load, which waits reloadDelay, reads the curve for the
 * direction in effect at that moment, and emits success or failure. Each edit runs as a detached
 * coroutine holding a QPointer to the cubit and its own copy of the device pointer, so a cubit
 * closed or destroyed during a command emits nothing. Adds and removals change the copy only once
 * the pad accepts them. A drag is movePointStart, any number of movePoint calls that change only
 * the copy, then movePointEnd, which sends the final place; any refusal is logged and followed by
 * a reload.
 */
#include "device/stepbox/state/arrow_threshold_curve_cubit.h"

#include "comms/wake_up.h"
#include "devices/stepbox/stepbox_device.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <optional>

namespace vantrelle::console {

using devices::ArrowDirection;
using devices::ArrowThresholdCurve;
using devices::ArrowThresholdCurvePoint;

ArrowThresholdCurveCubit::ArrowThresholdCurveCubit(std::shared_ptr<devices::StepboxDevice> device,
                                                   QObject* parent)
    : Cubit(ArrowThresholdCurveLoadInProgress{}, parent), m_device(std::move(device)) {
    // The first read starts here, so the initial in-progress state lasts until the delayed load
    // finishes.
    update();
}

const ArrowThresholdCurve* ArrowThresholdCurveCubit::curve() const {
    // Null while loading or after a failed load, so addPoint, movePoint and removePoint do
    // nothing, and movePointEnd only ends the drag, until a curve has arrived.
    const auto* success = std::get_if<ArrowThresholdCurveLoadSuccess>(&state());
    return success ? &success->curve : nullptr;
}

void ArrowThresholdCurveCubit::update() {
    if (isClosed())
        return;
    // Earlier loads are not cancelled: calls in quick succession each read the pad, and whichever
    // finishes last sets the state.
    emitState(ArrowThresholdCurveLoadInProgress{});
    startDetached(load(), QStringLiteral("Threshold curve load"));
}

void ArrowThresholdCurveCubit::updateDirection(ArrowDirection direction) {
    m_direction = direction;
    update();
}

QCoro::Task<> ArrowThresholdCurveCubit::load() {
    QPointer<ArrowThresholdCurveCubit> self(this);
    co_await devices::WakeUp(reloadDelay, {});
    // The cubit may have been closed or destroyed during the pause; members are read only after
    // this check.
    if (!self || self->isClosed())
        co_return;
    // The arrow in effect after the pause: a tab change during it is what gets read.
    const ArrowDirection direction = m_direction;
    // The device's own coroutine may still run after this holder has gone.
    const auto device = m_device;
    // One of the two branches below always sets this; any error other than RecoverableError leaves
    // the coroutine instead.
    std::optional<ArrowThresholdCurveState> next;
    try {
        auto curve = co_await device->getArrowThresholdCurve(direction);
        next = ArrowThresholdCurveLoadSuccess{std::move(curve)};
    } catch (const RecoverableError& error) {
        next = ArrowThresholdCurveLoadFailure{
            QStringLiteral("Failed to load arrow threshold curve! Cause: ") + error.toString()};
    }
    // Checked again because the device call may outlive the cubit.
    if (!self || self->isClosed())
        co_return;
    if (const auto* failure = std::get_if<ArrowThresholdCurveLoadFailure>(&*next))
        logLine(failure->message);
    safeEmit(std::move(*next));
}

void ArrowThresholdCurveCubit::addPoint(double position, double force) {
    const ArrowThresholdCurve* current = curve();
    if (isClosed() || !current)
        return;
    // Written so that NaN fails too.
    if (!(position >= -1.0 && position <= 1.0 && force >= 0.0 && force <= 1.0))
        return;
    // The new point goes before the first point with a greater position, so it lands after any
    // point at an equal position: with points at -0.5, 0.2 and 0.6, a new point at 0.2 finds 0.6
    // first and gets index 2.
    const auto& points = current->points;
    const auto after = std::find_if(points.begin(), points.end(),
                                    [&](const auto& point) { return point.position() > position; });
    const int index = static_cast<int>(after - points.begin());
    // The curve is passed by value, so the insert is later applied to the copy taken now, and its
    // emit replaces any change made in between.
    startDetached(sendAdd(*current, ArrowThresholdCurvePoint(position, force), index),
                  QStringLiteral("Threshold point add"));
}

// Turns a recoverable failure into its text, so the caller can check that the cubit still exists
// before it acts; other exceptions pass through.
QCoro::Task<std::optional<QString>> ArrowThresholdCurveCubit::failureOf(QCoro::Task<> command) {
    try {
        co_await std::move(command);
    } catch (const RecoverableError& error) {
        co_return error.toString();
    }
    co_return std::nullopt;
}

void ArrowThresholdCurveCubit::refused(const QString& leadIn, const QString& cause) {
    logLine(leadIn + cause);
    // The pad may or may not have applied it: only its own copy tells.
    update();
}

QCoro::Task<> ArrowThresholdCurveCubit::sendAdd(ArrowThresholdCurve curve,
                                                ArrowThresholdCurvePoint point, int index) {
    QPointer<ArrowThresholdCurveCubit> self(this);
    const auto device = m_device;
    const auto failure =
        co_await failureOf(device->addArrowThresholdPoint(m_direction, point, index));
    if (!self || self->isClosed())
        co_return;
    if (failure) {
        refused(QStringLiteral("Failed to add arrow threshold point! Cause: "), *failure);
        co_return;
    }
    // Mirrors the pad's insert at the index that was sent.
    curve.points.insert(curve.points.begin() + index, point);
    safeEmit(ArrowThresholdCurveLoadSuccess{std::move(curve)});
}

void ArrowThresholdCurveCubit::movePointStart(int index) {
    // A second start during a drag, or while sendMove is still out, keeps the original index.
    if (m_movingPointIndex == -1)
        m_movingPointIndex = index;
}

void ArrowThresholdCurveCubit::movePoint(double position, double force) {
    const ArrowThresholdCurve* current = curve();
    if (isClosed() || m_movingPointIndex == -1 || !current)
        return;
    const auto& points = current->points;
    const int count = static_cast<int>(points.size());
    const int k = m_movingPointIndex;
    // A reload may have left fewer points than the drag started with.
    if (k < 0 || k >= count)
        return;

    // For example, with neighbours at 0.2 and 0.5 the bounds are 0.235 and 0.465, so a request for
    // 0.6 is drawn at 0.465; the first and last points are bounded by the axis ends instead.
    const double lower = k == 0 ? -1.0 : points[k - 1].position() + neighbourGap;
    const double upper = k == count - 1 ? 1.0 : points[k + 1].position() - neighbourGap;
    // Tested in this order: when the neighbours are closer than two gaps the bounds
    // cross, and the result is one of them.
    double newPosition = position;
    if (position < lower)
        newPosition = lower;
    else if (position > upper || std::isnan(position))
        newPosition = upper;
    // Force is clamped to [0, 1], and NaN becomes 1.0.
    double newForce = force;
    if (force < 0.0)
        newForce = 0.0;
    else if (force > 1.0 || std::isnan(force))
        newForce = 1.0;
    // Only a neighbour within one gap of an end of the axis gives a bound past that end;
    // such a move is not a point the pad could hold.
    if (newPosition < -1.0 || newPosition > 1.0)
        return;

    // End points are never merged. For example, an interior point clamped to (0.335, 0.52) next to
    // a neighbour at (0.3, 0.5) is about 0.040 away, under mergeDistance, so it is removed.
    if (k > 0 && k < count - 1) {
        const auto distanceTo = [&](const ArrowThresholdCurvePoint& neighbour) {
            return std::hypot(newPosition - neighbour.position(), newForce - neighbour.force());
        };
        if (std::min(distanceTo(points[k - 1]), distanceTo(points[k + 1])) < mergeDistance) {
            // Clearing the index first makes later movePoint and movePointEnd calls in this drag
            // do nothing; the removal is sent like any other.
            m_movingPointIndex = -1;
            removePoint(k);
            return;
        }
    }
    auto moved = points;
    moved[k] = ArrowThresholdCurvePoint(newPosition, newForce);
    // Only the local copy changes here; the pad learns the place only from movePointEnd.
    emitState(ArrowThresholdCurveLoadSuccess{current->copyWith(std::move(moved))});
}

void ArrowThresholdCurveCubit::movePointEnd() {
    if (isClosed() || m_movingPointIndex == -1)
        return;
    const ArrowThresholdCurve* current = curve();
    const int k = m_movingPointIndex;
    // A failed reload or a shorter curve ends the drag without sending anything.
    if (!current || k < 0 || k >= static_cast<int>(current->points.size())) {
        m_movingPointIndex = -1;
        return;
    }
    startDetached(sendMove(current->points[k], k), QStringLiteral("Threshold point move"));
}

QCoro::Task<> ArrowThresholdCurveCubit::sendMove(ArrowThresholdCurvePoint point, int index) {
    QPointer<ArrowThresholdCurveCubit> self(this);
    const auto device = m_device;
    const auto failure =
        co_await failureOf(device->moveArrowThresholdPoint(m_direction, point, index));
    // The index is cleared even after close, as long as the object still exists; a refusal is
    // reported only while the cubit is open.
    if (!self)
        co_return;
    if (failure && !isClosed())
        refused(QStringLiteral("Failed to move arrow threshold point! Cause: "), *failure);
    // Only now: a drag that starts while the command is out keeps moving this point.
    m_movingPointIndex = -1;
}

void ArrowThresholdCurveCubit::removePoint(int index) {
    const ArrowThresholdCurve* current = curve();
    if (isClosed() || !current)
        return;
    startDetached(sendRemove(*current, index), QStringLiteral("Threshold point removal"));
}

QCoro::Task<> ArrowThresholdCurveCubit::sendRemove(ArrowThresholdCurve curve, int index) {
    QPointer<ArrowThresholdCurveCubit> self(this);
    const auto device = m_device;
    const auto failure = co_await failureOf(device->removeArrowThresholdPoint(m_direction, index));
    if (!self || self->isClosed())
        co_return;
    if (failure) {
        refused(QStringLiteral("Failed to remove arrow threshold point! Cause: "), *failure);
        co_return;
    }
    // Out of range on this copy, even though the pad accepted the removal.
    if (index < 0 || index >= static_cast<int>(curve.points.size())) {
        // The pad removed a point this copy does not have: it is out of step.
        update();
        co_return;
    }
    curve.points.erase(curve.points.begin() + index);
    safeEmit(ArrowThresholdCurveLoadSuccess{std::move(curve)});
}

} // namespace vantrelle::console
