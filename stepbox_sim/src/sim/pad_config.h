#pragma once

#include "devices/stepbox/models/arrow_threshold_curve.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

namespace vantrelle::sim {

// The device type byte of a Stepbox in the identity answer; any other value makes the
// console treat the pad as an unknown device.
inline constexpr quint8 kStepboxDeviceType = 1;

// The pad's limits on a threshold curve: the ones the console checks files against.
using devices::kMaxCurvePoints;
using devices::kMinPointGap;

// The four panels, by their wire byte.
enum class Arrow : quint8 { left = 1, down = 2, up = 3, right = 4 };
inline constexpr std::array<Arrow, 4> kArrows{Arrow::left, Arrow::down, Arrow::up, Arrow::right};
inline constexpr int arrowIndex(Arrow arrow) {
    return static_cast<int>(arrow) - 1;
}

struct CurvePoint {
    float position = 0;
    float force = 0;
    bool operator==(const CurvePoint&) const = default;
};

struct ThresholdCurve {
    float bottomHysteresis = 0;
    float topHysteresis = 0;
    std::vector<CurvePoint> points;
    bool operator==(const ThresholdCurve&) const = default;

    // The threshold at `position`: straight lines between the points, flat beyond the end
    // points. A curve without points never lets a panel register.
    float thresholdAt(float position) const;
};

struct FirmwareVersion {
    quint8 major = 1;
    quint8 minor = 2;
    quint16 patch = 12;
    bool operator==(const FirmwareVersion&) const = default;
};

// A slightly raised middle: the panel edges sit on the springs and need a firmer step.
ThresholdCurve defaultCurve();

// What the pad comes out of the factory with; everything here is also its saved state.
struct PadConfig {
    quint32 serialNumber = 12345678;
    FirmwareVersion firmware;
    quint8 deviceType = kStepboxDeviceType;
    QString alias = QStringLiteral("Virtual Stepbox");
    std::array<ThresholdCurve, 4> curves{defaultCurve(), defaultCurve(), defaultCurve(),
                                         defaultCurve()};
};

} // namespace vantrelle::sim
