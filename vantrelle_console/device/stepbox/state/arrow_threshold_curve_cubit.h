#pragma once

#include "common/cubit.h"
#include "devices/stepbox/models/arrow_direction.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"

#include <QString>
#include <chrono>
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
    void update();
    // Shows another arrow's curve; a drag in progress carries over to it.
    void updateDirection(devices::ArrowDirection direction);
    // Inserts a point where its position belongs (after a point at the same position).
    void addPoint(double position, double force);
    // Starts dragging the point at `index`, unless a drag is already in progress.
    void movePointStart(int index);
    // Moves the dragged point in the mirror only, kept between its neighbours and within
    // the force range; an interior point brought onto a neighbour is removed.
    void movePoint(double position, double force);
    // Sends the dragged point's final place to the pad.
    void movePointEnd();
    void removePoint(int index);

private:
    QCoro::Task<> load();
    QCoro::Task<> sendAdd(devices::ArrowThresholdCurve curve,
                          devices::ArrowThresholdCurvePoint point, int index);
    QCoro::Task<> sendMove(devices::ArrowThresholdCurvePoint point, int index);
    QCoro::Task<> sendRemove(devices::ArrowThresholdCurve curve, int index);
    // The failure's text when `command` fails in the recoverable way.
    static QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<> command);
    // Logs a refused edit and reads the curve back.
    void refused(const QString& leadIn, const QString& cause);
    const devices::ArrowThresholdCurve* curve() const;

    const std::shared_ptr<devices::StepboxDevice> m_device;
    devices::ArrowDirection m_direction = devices::ArrowDirection::left;
    int m_movingPointIndex = -1;
};

} // namespace vantrelle::console
