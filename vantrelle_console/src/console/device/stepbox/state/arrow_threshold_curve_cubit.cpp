#include "console/device/stepbox/state/arrow_threshold_curve_cubit.h"

#include "devices/comms/wake_up.h"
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
    reload();
}

const ArrowThresholdCurve* ArrowThresholdCurveCubit::curve() const {
    const auto* success = std::get_if<ArrowThresholdCurveLoadSuccess>(&state());
    return success ? &success->curve : nullptr;
}

void ArrowThresholdCurveCubit::reload() {
    if (isClosed())
        return;
    emitState(ArrowThresholdCurveLoadInProgress{});
    startDetached(load(), QStringLiteral("Threshold curve load"));
}

void ArrowThresholdCurveCubit::updateDirection(ArrowDirection direction) {
    m_direction = direction;
    reload();
}

QCoro::Task<> ArrowThresholdCurveCubit::load() {
    QPointer<ArrowThresholdCurveCubit> self(this);
    co_await devices::WakeUp(reloadDelay, {});
    if (!self || self->isClosed())
        co_return;
    // The arrow in effect after the pause: a tab change during it is what gets read.
    const ArrowDirection direction = m_direction;
    // The device's own coroutine may still run after this holder has gone.
    const auto device = m_device;
    std::optional<ArrowThresholdCurveState> next;
    try {
        auto curve = co_await device->getArrowThresholdCurve(direction);
        next = ArrowThresholdCurveLoadSuccess{std::move(curve)};
    } catch (const RecoverableError& error) {
        next = ArrowThresholdCurveLoadFailure{
            QStringLiteral("Failed to load arrow threshold curve! Cause: ") + error.toString()};
    }
    if (!self || self->isClosed())
        co_return;
    if (const auto* failure = std::get_if<ArrowThresholdCurveLoadFailure>(&*next))
        logLine(failure->message);
    // A drag carries on with the point the pad has now at its index; a cancel puts that back.
    if (const auto* success = std::get_if<ArrowThresholdCurveLoadSuccess>(&*next);
        success && direction == m_direction && m_movingPointIndex >= 0 &&
        m_movingPointIndex < int(success->curve.points.size()))
        m_dragOrigin = success->curve.points[m_movingPointIndex];
    safeEmit(std::move(*next));
}

void ArrowThresholdCurveCubit::addPoint(double position, double force) {
    const ArrowThresholdCurve* current = curve();
    if (isClosed() || !current)
        return;
    // Written so that NaN fails too.
    if (!(position >= -1.0 && position <= 1.0 && force >= 0.0 && force <= 1.0))
        return;
    const auto& points = current->points;
    const auto after = std::find_if(points.begin(), points.end(),
                                    [&](const auto& point) { return point.position() > position; });
    enqueue({Edit::Kind::add, m_direction, position, force, int(after - points.begin())});
}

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
    reload();
}

void ArrowThresholdCurveCubit::enqueue(Edit edit) {
    // A held key or a quick second drag of the same point: only its latest place matters.
    if (edit.kind == Edit::Kind::move && !m_edits.empty()) {
        Edit& last = m_edits.back();
        if (last.kind == Edit::Kind::move && last.direction == edit.direction &&
            last.index == edit.index) {
            last = edit;
            return;
        }
    }
    m_edits.push_back(edit);
    if (!m_sending)
        startDetached(sendEdits(), QStringLiteral("Threshold curve edit"));
}

QCoro::Task<> ArrowThresholdCurveCubit::sendEdits() {
    QPointer<ArrowThresholdCurveCubit> self(this);
    m_sending = true;
    while (!m_edits.empty()) {
        Edit edit = m_edits.front();
        m_edits.pop_front();
        // Where a new point belongs is decided by the copy of the moment it is sent,
        // which holds every edit the pad has taken before it.
        if (const ArrowThresholdCurve* current = curve();
            edit.kind == Edit::Kind::add && current && edit.direction == m_direction) {
            const auto& points = current->points;
            edit.index = int(std::find_if(points.begin(), points.end(),
                                          [&](const auto& p) { return p.position() > edit.position; }) -
                             points.begin());
        }
        static const QString leadIns[] = {
            QStringLiteral("Failed to add arrow threshold point! Cause: "),
            QStringLiteral("Failed to move arrow threshold point! Cause: "),
            QStringLiteral("Failed to remove arrow threshold point! Cause: "),
        };
        const auto failure = co_await failureOf(send(edit));
        if (!self)
            co_return;
        if (isClosed())
            break;
        if (failure) {
            // What waits was made against a copy the pad has just contradicted.
            m_edits.clear();
            refused(leadIns[int(edit.kind)], *failure);
            break;
        }
        accepted(edit);
    }
    m_sending = false;
}

QCoro::Task<> ArrowThresholdCurveCubit::send(Edit edit) {
    // The device's own coroutine may still run after this holder has gone.
    const auto device = m_device;
    switch (edit.kind) {
    case Edit::Kind::add: {
        const ArrowThresholdCurvePoint point(edit.position, edit.force);
        co_await device->addArrowThresholdPoint(edit.direction, point, edit.index);
        break;
    }
    case Edit::Kind::move: {
        const ArrowThresholdCurvePoint point(edit.position, edit.force);
        co_await device->moveArrowThresholdPoint(edit.direction, point, edit.index);
        break;
    }
    case Edit::Kind::remove:
        co_await device->removeArrowThresholdPoint(edit.direction, edit.index);
        break;
    }
}

void ArrowThresholdCurveCubit::accepted(const Edit& edit) {
    if (edit.kind == Edit::Kind::move || edit.direction != m_direction)
        return;
    const ArrowThresholdCurve* current = curve();
    const int count = current ? int(current->points.size()) : 0;
    if (edit.kind == Edit::Kind::add) {
        shiftIndices(edit.index, +1, edit.direction);
        if (!current)
            return; // the read under way brings it
        if (edit.index > count) {
            reload(); // the pad holds more points than this copy: out of step
            return;
        }
        auto points = current->points;
        points.insert(points.begin() + edit.index,
                      ArrowThresholdCurvePoint(edit.position, edit.force));
        safeEmit(ArrowThresholdCurveLoadSuccess{current->copyWith(std::move(points))});
        return;
    }
    // A removal: the drag of that very point (a merge) has ended already.
    if (m_movingPointIndex == edit.index) {
        m_movingPointIndex = -1;
        m_dragOrigin.reset();
    }
    std::erase_if(m_edits, [&](const Edit& waiting) {
        return waiting.direction == edit.direction && waiting.kind == Edit::Kind::move &&
               waiting.index == edit.index;
    });
    shiftIndices(edit.index + 1, -1, edit.direction);
    if (!current)
        return;
    if (edit.index < 0 || edit.index >= count) {
        // The pad removed a point this copy does not have: it is out of step.
        reload();
        return;
    }
    auto points = current->points;
    points.erase(points.begin() + edit.index);
    safeEmit(ArrowThresholdCurveLoadSuccess{current->copyWith(std::move(points))});
}

void ArrowThresholdCurveCubit::shiftIndices(int from, int by, ArrowDirection direction) {
    for (Edit& waiting : m_edits) {
        if (waiting.direction == direction && waiting.index >= from)
            waiting.index += by;
    }
    if (direction == m_direction && m_movingPointIndex >= from)
        m_movingPointIndex += by;
}

std::optional<ArrowThresholdCurvePoint> ArrowThresholdCurveCubit::bounded(int k, double position,
                                                                           double force) const {
    const ArrowThresholdCurve* current = curve();
    if (!current)
        return std::nullopt;
    const auto& points = current->points;
    const int count = static_cast<int>(points.size());
    // A reload may have left fewer points than the gesture started with.
    if (k < 0 || k >= count)
        return std::nullopt;
    const double lower = k == 0 ? -1.0 : points[k - 1].position() + neighbourGap;
    const double upper = k == count - 1 ? 1.0 : points[k + 1].position() - neighbourGap;
    // Tested in this order: when the neighbours are closer than two gaps the bounds
    // cross, and the result is one of them.
    double newPosition = position;
    if (position < lower)
        newPosition = lower;
    else if (position > upper || std::isnan(position))
        newPosition = upper;
    double newForce = force;
    if (force < 0.0)
        newForce = 0.0;
    else if (force > 1.0 || std::isnan(force))
        newForce = 1.0;
    // Only a neighbour within one gap of an end of the axis gives a bound past that end;
    // such a move is not a point the pad could hold.
    if (newPosition < -1.0 || newPosition > 1.0)
        return std::nullopt;
    return ArrowThresholdCurvePoint(newPosition, newForce);
}

void ArrowThresholdCurveCubit::movePointStart(int index) {
    if (m_movingPointIndex != -1)
        movePointCancel();
    m_movingPointIndex = index;
    const ArrowThresholdCurve* current = curve();
    m_dragOrigin.reset();
    if (current && index >= 0 && index < int(current->points.size()))
        m_dragOrigin = current->points[index];
}

void ArrowThresholdCurveCubit::movePoint(double position, double force) {
    if (isClosed() || m_movingPointIndex == -1)
        return;
    const int k = m_movingPointIndex;
    const auto moved = bounded(k, position, force);
    if (!moved)
        return;
    const ArrowThresholdCurve* current = curve();
    const auto& points = current->points;
    const int count = static_cast<int>(points.size());
    if (k > 0 && k < count - 1) {
        const auto distanceTo = [&](const ArrowThresholdCurvePoint& neighbour) {
            return std::hypot(moved->position() - neighbour.position(),
                              moved->force() - neighbour.force());
        };
        if (std::min(distanceTo(points[k - 1]), distanceTo(points[k + 1])) < mergeDistance) {
            m_movingPointIndex = -1;
            m_dragOrigin.reset();
            removePoint(k);
            return;
        }
    }
    auto next = points;
    next[k] = *moved;
    emitState(ArrowThresholdCurveLoadSuccess{current->copyWith(std::move(next))});
}

void ArrowThresholdCurveCubit::movePointEnd() {
    if (isClosed() || m_movingPointIndex == -1)
        return;
    const ArrowThresholdCurve* current = curve();
    const int k = m_movingPointIndex;
    // The drag is over now, whatever the pad answers: the next gesture starts clean.
    m_movingPointIndex = -1;
    m_dragOrigin.reset();
    if (!current || k < 0 || k >= static_cast<int>(current->points.size()))
        return;
    const auto& point = current->points[k];
    enqueue({Edit::Kind::move, m_direction, point.position(), point.force(), k});
}

void ArrowThresholdCurveCubit::movePointCancel() {
    const int k = m_movingPointIndex;
    const auto origin = m_dragOrigin;
    m_movingPointIndex = -1;
    m_dragOrigin.reset();
    const ArrowThresholdCurve* current = curve();
    if (isClosed() || !current || !origin || k < 0 || k >= int(current->points.size()))
        return;
    auto points = current->points;
    points[k] = *origin;
    emitState(ArrowThresholdCurveLoadSuccess{current->copyWith(std::move(points))});
}

void ArrowThresholdCurveCubit::stepPoint(int index, double dPosition, double dForce) {
    const ArrowThresholdCurve* current = curve();
    if (isClosed() || !current || index < 0 || index >= int(current->points.size()))
        return;
    const auto& from = current->points[index];
    const auto moved = bounded(index, from.position() + dPosition, from.force() + dForce);
    if (!moved || *moved == from)
        return;
    auto points = current->points;
    points[index] = *moved;
    emitState(ArrowThresholdCurveLoadSuccess{current->copyWith(std::move(points))});
    enqueue({Edit::Kind::move, m_direction, moved->position(), moved->force(), index});
}

void ArrowThresholdCurveCubit::removePoint(int index) {
    if (isClosed() || !curve())
        return;
    enqueue({Edit::Kind::remove, m_direction, 0, 0, index});
}

} // namespace vantrelle::console
