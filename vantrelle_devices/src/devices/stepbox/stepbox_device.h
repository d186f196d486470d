#pragma once

#include "devices/device.h"
#include "devices/stepbox/models/arrow_direction.h"
#include "devices/stepbox/models/arrow_state.h"
#include "devices/stepbox/models/arrow_threshold_curve.h"
#include "devices/stepbox/models/pending_change.h"
#include "devices/stepbox/models/power_stats.h"

#include <optional>

namespace vantrelle::devices {

// The most UTF-8 bytes of an alias the pad keeps whole: the frame's payload is 30 bytes,
// and an alias that fills it travels without its terminating zero.
inline constexpr int kMaxAliasBytes = 30;

// What the console can ask of a pad: one operation per pad command. Every operation
// completes once the pad acknowledged, and link failures reach the caller unchanged.
class StepboxDevice : public virtual Device {
public:
    virtual QCoro::Task<ArrowState> getArrowState(ArrowDirection direction) = 0;
    virtual QCoro::Task<ArrowThresholdCurve> getArrowThresholdCurve(ArrowDirection direction) = 0;
    virtual QCoro::Task<> addArrowThresholdPoint(ArrowDirection direction,
                                                 ArrowThresholdCurvePoint point, int index) = 0;
    virtual QCoro::Task<> moveArrowThresholdPoint(ArrowDirection direction,
                                                  ArrowThresholdCurvePoint point, int index) = 0;
    virtual QCoro::Task<> removeArrowThresholdPoint(ArrowDirection direction, int index) = 0;

    virtual QCoro::Task<std::optional<QString>> getAlias() = 0;
    virtual QCoro::Task<> setAlias(QString alias) = 0;
    virtual QCoro::Task<PowerStats> getPowerStats() = 0;
    virtual QCoro::Task<std::vector<PendingChange>> getPendingChanges() = 0;
    virtual QCoro::Task<> savePendingChanges(std::vector<PendingChange> changes) = 0;
    virtual QCoro::Task<> discardPendingChanges(std::vector<PendingChange> changes) = 0;
    virtual QCoro::Task<> jumpToBootloader() = 0;
};

using StepboxDevicePtr = std::shared_ptr<StepboxDevice>;

} // namespace vantrelle::devices
