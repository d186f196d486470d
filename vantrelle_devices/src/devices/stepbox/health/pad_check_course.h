#pragma once

#include "devices/stepbox/health/sensor_health.h"
#include "devices/stepbox/recording/recording.h"

#include <array>
#include <chrono>
#include <utility>
#include <vector>

namespace vantrelle::devices {

// How long the guided check's stages last.
struct PadCheckOptions {
    // Nobody on the pad: each sensor's resting reading and noise.
    std::chrono::milliseconds rest{10000};
    // Steps on every arrow; over sooner once every arrow has shown enough.
    std::chrono::milliseconds steps{40000};
    // A press during the rest starts it again, this many times at most; at the next one,
    // or with the pad pressed for a whole rest's length, the check goes on without it.
    int restRestarts = 3;
};

// Where a guided check is: not started, nobody on the pad, steps on every arrow, over
// (`done`, findings to read), or ended by the pad (`failed`, with the reason).
enum class PadCheckStage { idle, rest, steps, done, failed };

// The course of the guided check, worked out from the readings alone (PadCheck feeds it a
// live pad's): the rest, then the steps, each sensor's health all along.
//
// The rest lasts `rest` from the first reading with nothing on the pad; the steps stage
// lasts `steps`, or ends as soon as every arrow has had enough for the analysis to judge
// it: kStepsOnEachHalf steps on each of its halves, steps and time at rest enough for its
// sensors' summaries to say so, or a sensor of it found dead or stuck (which explains
// whatever else its steps would show). Time is the readings' own, so a course can be
// played from a recording as well as live.
class PadCheckCourse {
public:
    // The check's step counts, as the analysis counts steps: a load above 0.1 that peaks
    // above 0.2. A step counts for a half of its arrow when the pad placed its peak at
    // least kHalfFrom from the middle.
    static constexpr int kStepsOnEachHalf = 3;
    static constexpr double kHalfFrom = 0.25;
    // Someone is on an arrow that the pad reports pressed or that carries this force.
    static constexpr double kOnThePadForce = 0.1;

    explicit PadCheckCourse(
        PadCheckOptions options = {},
        std::vector<std::pair<ArrowDirection, ArrowThresholdCurve>> curves = {});

    // The next reading, in time order, of any arrow. True when something the owner is
    // shown has changed: the stage, a step counted, an arrow pressed or let go, an arrow
    // judged.
    bool add(const RecordedReading& reading);

    // rest (also before the first reading), steps or done.
    PadCheckStage stage() const { return m_stage; }
    // Time left in the stage at `nowUs` on the readings' clock, and the share of it gone.
    qint64 remainingUs(qint64 nowUs) const;
    double progress(qint64 nowUs) const;

    // Steps counted in the steps stage, on the arrow or on one half of it.
    int stepsOn(ArrowDirection arrow) const { return arrowAt(arrow).steps; }
    int stepsOn(ArrowDirection arrow, SensorSide half) const {
        return half == SensorSide::left ? arrowAt(arrow).leftHalf : arrowAt(arrow).rightHalf;
    }
    // The arrow has had what the analysis needs to judge it.
    bool judged(ArrowDirection arrow) const { return arrowAt(arrow).judged; }
    // The steps stage ended because every arrow was judged, not at its length.
    bool enoughSeen() const { return m_enoughSeen; }

    bool isPressed(ArrowDirection arrow) const { return arrowAt(arrow).pressed; }
    bool someoneOnThePad() const;
    // How often a press started the rest again, and whether the check went on without a
    // whole rest in the end.
    int restRestarts() const { return m_restRestarts; }
    bool restCutShort() const { return m_restCutShort; }

    const SensorHealth& health() const { return m_health; }
    const PadCheckOptions& options() const { return m_options; }

private:
    struct ArrowCourse {
        bool pressed = false;
        bool inStep = false;
        double peak = 0;
        double peakPosition = 0;
        int steps = 0;
        int leftHalf = 0;
        int rightHalf = 0;
        bool judged = false;
    };

    const ArrowCourse& arrowAt(ArrowDirection arrow) const {
        return m_arrows[static_cast<std::size_t>(arrow)];
    }
    bool watchRest(qint64 timeUs);
    bool countStep(ArrowCourse& arrow, const RecordedReading& reading);
    bool judge(qint64 timeUs);
    void startSteps(qint64 timeUs);

    PadCheckOptions m_options;
    SensorHealth m_health;
    PadCheckStage m_stage = PadCheckStage::rest;
    std::array<ArrowCourse, 4> m_arrows{};
    bool m_started = false;
    qint64 m_restStartUs = 0;
    qint64 m_pressedSinceUs = -1;
    int m_restRestarts = 0;
    bool m_restCutShort = false;
    qint64 m_stepsStartUs = 0;
    qint64 m_nextJudgeUs = 0;
    bool m_enoughSeen = false;
};

} // namespace vantrelle::devices
