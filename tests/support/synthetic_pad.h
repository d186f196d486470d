#pragma once

#include "devices/stepbox/health/sensor_health.h"
#include "devices/stepbox/recording/recording.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vantrelle::testing {

// A pad in a few lines of arithmetic, for tests that need hours of readings in seconds:
// a seeded player steps on it, and its readings come out as a recorder would keep them.
//
// Each arrow rests on two sensors that share a step's load by where the foot is (left
// (1 - position) / 2, right (1 + position) / 2), each with its own resting reading, gain,
// Gaussian noise and slow wander, 12-bit counts. The reported force, position and pressed
// state are worked out from the raw counts as the firmware does, with the calibration the
// pad was given at the factory (close to, but not exactly, what the sensors do today). A
// step rises in 45 ms, holds, and falls in 80 ms; it shakes the arrows beside it with a
// damped ringing at a fraction of its force.

enum class SyntheticFault {
    none,
    dead,         // its resting reading and noise, whatever the load
    silentDead,   // its resting reading to the count, whatever the load
    floor,        // zero
    stuck,        // `value`, always
    noisy,        // its noise times `value`
    drifting,     // its resting reading moving `value` counts an hour
    weak,         // its gain times `value`
    intermittent, // its resting reading in spells of 10 to 60 ms, `value` spells a second
    swapped,      // the arrow's two sensors on each other's input (`side` is ignored)
};

struct SyntheticFaultSetting {
    devices::ArrowDirection arrow = devices::ArrowDirection::left;
    devices::SensorSide side = devices::SensorSide::left;
    SyntheticFault kind = SyntheticFault::none;
    double value = 0;
    qint64 fromUs = 0;
};

struct SyntheticSensor {
    double rest = 50;         // counts with no load
    double gain = 3900;       // counts for a force of 1
    double noise = 2;         // counts, standard deviation
    double driftPerHour = 0;  // counts an hour, besides the wander
    double factoryRest = 50;  // what the firmware subtracts
    double factoryGain = 3900; // what the firmware divides by
};

// How the player plays.
struct SyntheticStyle {
    double stepsPerSecond = 2.5; // across the pad, while a song plays; 0: nobody plays
    double lightest = 0.55;      // a normal step's peak force, from lightest to heaviest
    double heaviest = 0.9;
    double tapShare = 0.1;       // light taps, 0.15 to 0.3 of force, mostly below the curve
    double holdShare = 0.05;     // held for 0.6 to 3 s
    double stompShare = 0.05;    // between heaviest and 1
    double jumpShare = 0.08;     // two arrows at once
    double ringing = 0.1;        // the neighbours' shaking, a fraction of the step's force
    double positionSpread = 0.4; // standard deviation of where the foot lands
    double songSeconds = 90;     // songs of 0.7 to 1.3 times this, with a pause between
    double pauseSeconds = 12;    // 0.5 to 1.5 times this
    double readingsPerSecond = 1000; // all arrows together, read in turn
    double restAtStartSeconds = 3;
};

// A step the player made: the truth the readings come from.
struct SyntheticStep {
    devices::ArrowDirection arrow = devices::ArrowDirection::left;
    qint64 startUs = 0;
    qint64 lengthUs = 0;
    double position = 0;
    double peak = 0;
};

class SyntheticPad {
public:
    explicit SyntheticPad(std::uint64_t seed, SyntheticStyle style = {});

    SyntheticSensor& sensor(devices::ArrowDirection arrow, devices::SensorSide side);
    void setFault(const SyntheticFaultSetting& fault);

    // The curve every arrow has: 0.38 in the middle, 0.5 at the edges, 0.05 either way.
    static devices::ArrowThresholdCurve curve();
    devices::RecordingHeader header() const;

    // The next reading, the arrows read in turn.
    devices::RecordedReading next();
    // Readings until `seconds` more have passed, to `sink`.
    template <typename Sink> void play(double seconds, Sink&& sink) {
        const qint64 end = m_nowUs + static_cast<qint64>(seconds * 1e6);
        while (timeOfNext() < end)
            sink(next());
    }
    qint64 timeOfNext() const;

    // Every step so far; only their count when `keepSteps` is off.
    void setKeepSteps(bool keep) { m_keepSteps = keep; }
    const std::vector<SyntheticStep>& steps() const { return m_steps; }
    int stepsOn(devices::ArrowDirection arrow) const { return m_stepsOn[static_cast<std::size_t>(arrow)]; }

private:
    struct Foot {
        bool active = false;
        qint64 startUs = 0;
        qint64 riseUs = 45'000;
        qint64 plateauUs = 0;
        qint64 fallUs = 80'000;
        double peak = 0;
        double landing = 0;
        double roll = 0;
        qint64 endUs() const { return startUs + riseUs + plateauUs + fallUs; }
    };
    struct Panel {
        std::array<SyntheticSensor, 2> sensors;
        std::array<SyntheticFaultSetting, 2> faults;
        bool swapped = false;
        qint64 swappedFromUs = 0;
        Foot foot;
        bool pressed = false;
        qint64 spellStartUs = -1;
        qint64 spellEndUs = -1;
        std::array<double, 2> wanderPhase{};
        std::array<double, 2> wander{};
        std::array<qint64, 2> wanderSecond = {-1, -1};
    };

    std::uint64_t nextRandom();
    double uniform(double low, double high);
    double gaussian();
    void schedule(qint64 untilUs);
    void startStep(int arrow, qint64 startUs, double peak, qint64 plateauUs);
    double counts(int arrow, int side, double load, qint64 timeUs);

    SyntheticStyle m_style;
    std::uint64_t m_state;
    std::array<Panel, 4> m_panels;
    qint64 m_nowUs = 0;
    qint64 m_readings = 0;
    qint64 m_nextStepUs = 0;
    qint64 m_songEndUs = 0;
    bool m_keepSteps = true;
    std::vector<SyntheticStep> m_steps;
    std::array<int, 4> m_stepsOn{};
};

} // namespace vantrelle::testing
