#pragma once

#include "sim/model_knobs.h"
#include "sim/pad_config.h"
#include "sim/played_step.h"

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

// The player dancing on the pad when no script is given: a looping chart of steps, with a
// jump, a hold and light taps among them, each pass landing a little differently. The
// knobs set its pace and how hard it steps; everything is a function of the time and the
// seed, so tests can ask for any instant.
class SteppingPattern : public StepSource {
public:
    using Duration = std::chrono::milliseconds;

    explicit SteppingPattern(const ModelKnobs& knobs = {});

    // One pass of the chart at this pace (rounded up); a pad left alone has none.
    static Duration loopLength(double stepRate = ModelKnobs{}.stepRate);

    void stepsOn(Arrow arrow, std::int64_t from, std::int64_t to, StepList& out) const override;
    std::optional<PlayedStep> lastStepBefore(Arrow arrow, std::int64_t t) const override;
    float strongestStep() const override;
    std::vector<PlayedStep> stepsStarting(std::int64_t from, std::int64_t to) const override;

private:
    PlayedStep stepOf(std::int64_t pass, int entry) const;
    std::int64_t startOf(std::int64_t pass, int entry) const;
    std::int64_t lengthOf(int entry) const;

    double m_slotMs = 0; // 0: nobody dances
    float m_minForce;
    float m_maxForce;
    quint32 m_seed;
};

// The nine USB power figures. The console never interprets them; this pad fills them as
// VBUS mV, current mA, power mW, 3.3 V rail mV, temperature in 0.1 °C, VBUS ripple mV,
// negotiated current limit mA, LED current mA and uptime in seconds (wrapping).
std::array<quint16, 9> powerFigures(std::chrono::milliseconds uptime);

} // namespace vantrelle::sim
