#pragma once

#include "sim/pad_config.h"

#include <array>
#include <chrono>

namespace vantrelle::sim {

// What the pad reports for one panel.
struct ArrowReading {
    bool pressed = false;
    float position = 0;
    float force = 0;
    quint16 leftSensor = 0;
    quint16 rightSensor = 0;
    bool operator==(const ArrowReading&) const = default;
};

// A player dancing a short, looping chart on the pad: taps, a jump, a hold and a light
// brush that should not register. Everything is a pure function of the pad's uptime, so
// two pads with the same clock report the same thing and tests can ask for any instant.
class SteppingPattern {
public:
    using Duration = std::chrono::milliseconds;

    // One loop of the chart.
    static Duration loopLength();

    // Position and force of the foot on `arrow`; `pressed` and the raw sensors follow.
    static ArrowReading sample(Arrow arrow, Duration uptime);

    // The full reading: `pressed` is what the pad's trigger makes of the force history with
    // this curve, pressing above curve + top hysteresis and releasing below curve − bottom.
    static ArrowReading reading(Arrow arrow, const ThresholdCurve& curve, Duration uptime);
};

// The nine USB power figures. The console never interprets them; this pad fills them as
// VBUS mV, current mA, power mW, 3.3 V rail mV, temperature in 0.1 °C, VBUS ripple mV,
// negotiated current limit mA, LED current mA and uptime in seconds (wrapping).
std::array<quint16, 9> powerFigures(std::chrono::milliseconds uptime);

} // namespace vantrelle::sim
