#pragma once

#include "sim/model_knobs.h"
#include "sim/played_step.h"
#include "sim/stepping_pattern.h"

#include <chrono>
#include <memory>
#include <optional>

namespace vantrelle::sim {

class StepScript;

// A force sensor's reading with nothing on it, and its counts per unit of force.
struct SensorCalibration {
    float baseline = 0;
    float gain = 0;
    bool operator==(const SensorCalibration&) const = default;
};

// The pad's panels, their sensors and whoever stands on them, as a function of the pad's
// uptime (and the knobs and the seed): two pads, or two questions about one instant, get
// the same answer, and tests can ask for any instant in any order.
//
// Each panel rests on two 12-bit force sensors that share a foot's load by where it
// stands: (1 - position) / 2 on the left one, (1 + position) / 2 on the right one. Each
// sensor has its own baseline and gain (within a few counts and 3 % of the factory's),
// noise and slow drift, and may be given a fault. A step rings on the two panels beside
// it (left and right each touch up and down) as a damped oscillation.
//
// What the pad reports is worked out from the two readings as its firmware does: the
// factory baselines taken off and the factory gain divided out, force = left + right,
// position = (right - left) / force (0 with no load), and `pressed` from a trigger run on
// every millisecond tick since power-on: pressed above the curve plus its top hysteresis,
// released below the curve minus its bottom one. So a faulty sensor shows in force,
// position and pressed as it would on a real pad.
class PadModel {
public:
    using Duration = std::chrono::milliseconds;

    // Below this force the firmware reports the position as 0.
    static constexpr float kNoLoad = 0.01f;
    // A step's ringing: a damped oscillation, gone after kRingMs.
    static constexpr float kRingHz = 30;
    static constexpr float kRingDecayMs = 45;
    static constexpr int kRingMs = 400;
    // Contact of an intermittent sensor comes and goes in slots this long.
    static constexpr int kContactSlotMs = 20;
    static constexpr float kContactLossChance = 0.15f;

    // What every pad's firmware is calibrated with.
    static SensorCalibration factoryCalibration(Side side);
    // The two panels whose steps ring on `arrow`.
    static std::array<Arrow, 2> neighbours(Arrow arrow);
    // The ringing of a step on its neighbours `sinceStart` ms after it began, as a share of
    // the step's peak force times the vibration knob: its largest swing is 1.
    static float ring(std::int64_t sinceStart);

    // Without a script, the dancing player steps on the pad.
    explicit PadModel(ModelKnobs knobs = {}, std::shared_ptr<const StepScript> script = nullptr);

    const ModelKnobs& knobs() const { return m_knobs; }
    const std::shared_ptr<const StepScript>& script() const { return m_script; }
    const StepSource& player() const { return *m_player; }

    // The sensor as built, before drift and faults.
    SensorCalibration sensor(Arrow arrow, Side side) const;

    ArrowReading reading(Arrow arrow, const ThresholdCurve& curve, Duration uptime) const;

    // The steps played that start within [from, to), by start, then arrow.
    std::vector<PlayedStep> stepsBetween(Duration from, Duration to) const;

private:
    struct Sensor {
        SensorCalibration calibration;
        float gain = 0; // as it works now, faults included
        float driftPerMs = 0;
        float noise = 0;
        SensorFault::Kind fault = SensorFault::Kind::none;
        float stuckAt = 0;
        std::uint64_t key = 0;
    };
    // The steps that matter to a stretch of an arrow's ticks: its own, and the ones
    // ringing on it.
    struct Nearby {
        StepList own;
        StepList ringing;
    };
    struct Readings {
        int left;
        int right;
    };
    struct Derived {
        float force;
        float position;
    };
    // The most and the least each sensor can carry over a stretch of ticks.
    struct Exposure {
        std::array<float, 2> loadLow{};
        std::array<float, 2> loadHigh{};
        float ringing = 0; // the largest swing, either way
    };
    class Trigger;

    const Sensor& sensorOf(Arrow arrow, Side side) const {
        return m_sensors[static_cast<std::size_t>(arrowIndex(arrow) * 2 + sideIndex(side))];
    }
    void gather(Arrow arrow, std::int64_t from, std::int64_t to, Nearby& out) const;
    Readings readingsAt(Arrow arrow, std::int64_t t, const Nearby& nearby) const;
    float countsAt(const Sensor& sensor, std::int64_t t, float load, float ringing) const;
    static Derived derive(Readings readings);

    bool pressedAt(Arrow arrow, const Trigger& trigger, std::int64_t t, const Nearby& nearby) const;
    // The first tick of the stretch up to `t` in which no foot comes down on the arrow or
    // lifts from it, and no step rings on it.
    std::int64_t calmSince(Arrow arrow, std::int64_t t) const;
    std::optional<bool> decisionIn(Arrow arrow, const Trigger& trigger, std::int64_t from,
                                   std::int64_t to, std::int64_t blockSize) const;
    std::optional<bool> scanTicks(Arrow arrow, const Trigger& trigger, std::int64_t from,
                                  std::int64_t to, const Nearby& nearby) const;
    // What the gathered steps put on the sensors over [from, to]...
    Exposure exposureTo(const Nearby& nearby, std::int64_t from, std::int64_t to) const;
    // ... and what all the steps can put, when there were more than could be gathered.
    Exposure exposureOver(const Nearby& nearby, std::int64_t from, std::int64_t to) const;
    // No tick of [from, to] can press or release the trigger.
    bool surelyUndecided(Arrow arrow, const Trigger& trigger, std::int64_t from, std::int64_t to,
                         const Exposure& exposure) const;

    ModelKnobs m_knobs;
    std::shared_ptr<const StepScript> m_script;
    std::shared_ptr<const StepSource> m_player;
    std::array<Sensor, 8> m_sensors;
};

} // namespace vantrelle::sim
