#pragma once

#include "console/common/cubit.h"
#include "devices/stepbox/models/arrow_direction.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"

#include <QString>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::devices {
class StepboxDevice;
}

namespace vantrelle::console {

struct ArrowThresholdCurveLoadInProgress {
    bool operator==(const ArrowThresholdCurveLoadInProgress&) const = default;
};

struct ArrowThresholdCurveLoadSuccess {
    devices::ArrowThresholdCurve curve;
    bool operator==(const ArrowThresholdCurveLoadSuccess&) const = default;
};

struct ArrowThresholdCurveLoadFailure {
    QString message;
    bool operator==(const ArrowThresholdCurveLoadFailure&) const = default;
};

using ArrowThresholdCurveState =
    std::variant<ArrowThresholdCurveLoadInProgress, ArrowThresholdCurveLoadSuccess,
                 ArrowThresholdCurveLoadFailure>;

// The threshold curve of one arrow, mirrored from the pad. Adds and removals are
// mirrored once the pad has accepted them; a drag changes only the mirror until it ends
// and sends the point's final place. Whatever the pad refuses is undone by reading the
// curve back. The device is shared with the pad's other holders and never closed here.
//
// Edits reach the pad one at a time, in the order they were made: the next waits until
// the pad has answered the one out, and a move waiting behind it takes the place of an
// older waiting move of the same point (so a held key keeps one move out and sends only
// the latest place after it). Indices of waiting edits and of a drag follow the adds and
// removals the pad accepts before them, so no edit lands on another point.
class ArrowThresholdCurveCubit : public Cubit<ArrowThresholdCurveState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds reloadDelay{250};
    // A dragged point keeps at least this far, horizontally, from its neighbours.
    static constexpr double neighbourGap = 0.035;
    // A dragged interior point that comes closer than this to a neighbour is removed.
    static constexpr double mergeDistance = 0.05;

    explicit ArrowThresholdCurveCubit(std::shared_ptr<devices::StepboxDevice> device,
                                      QObject* parent = nullptr);

    devices::ArrowDirection direction() const { return m_direction; }
    // The point being dragged, or -1.
    int movingPointIndex() const { return m_movingPointIndex; }

    // Reads the curve of the current arrow again.
    void reload();
    // Shows another arrow's curve; a drag in progress carries over to it.
    void updateDirection(devices::ArrowDirection direction);
    // Inserts a point where its position belongs (after a point at the same position).
    void addPoint(double position, double force);
    // Starts dragging the point at `index`. A drag still open (its release never came)
    // is cancelled first, so each gesture starts clean.
    void movePointStart(int index);
    // Moves the dragged point in the mirror only, kept between its neighbours and within
    // the force range; an interior point brought onto a neighbour is removed.
    void movePoint(double position, double force);
    // Sends the dragged point's final place to the pad.
    void movePointEnd();
    // Ends the drag without sending anything: the point goes back to where the pad has it.
    void movePointCancel();
    // Moves the point at `index` by a step, within the same bounds as a drag, and sends
    // it. A step never removes a point, and leaves a drag in progress alone.
    void stepPoint(int index, double dPosition, double dForce);
    void removePoint(int index);
    // Edits sent or waiting to be sent.
    int editsOutstanding() const { return int(m_edits.size()) + (m_sending ? 1 : 0); }

private:
    struct Edit {
        enum class Kind { add, move, remove };
        Kind kind;
        devices::ArrowDirection direction;
        double position = 0;
        double force = 0;
        // For an add, where it goes in the mirror of the moment it was made.
        int index = -1;
    };

    QCoro::Task<> load();
    void enqueue(Edit edit);
    QCoro::Task<> sendEdits();
    QCoro::Task<> send(Edit edit);
    // Mirrors an edit the pad accepted and shifts the indices that come after it.
    void accepted(const Edit& edit);
    void shiftIndices(int from, int by, devices::ArrowDirection direction);
    // The point at `k` moved towards (position, force), kept between its neighbours and
    // within the force range; nothing when no such point can be held.
    std::optional<devices::ArrowThresholdCurvePoint> bounded(int k, double position,
                                                             double force) const;
    // The failure's text when `command` fails in the recoverable way.
    static QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<> command);
    // Logs a refused edit and reads the curve back.
    void refused(const QString& leadIn, const QString& cause);
    const devices::ArrowThresholdCurve* curve() const;

    const std::shared_ptr<devices::StepboxDevice> m_device;
    devices::ArrowDirection m_direction = devices::ArrowDirection::left;
    int m_movingPointIndex = -1;
    // Where the pad has the dragged point, for a cancelled drag.
    std::optional<devices::ArrowThresholdCurvePoint> m_dragOrigin;
    std::deque<Edit> m_edits;
    bool m_sending = false;
};

} // namespace vantrelle::console
