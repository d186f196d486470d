/*
 * Works out the guided check's course from readings alone. add() passes each reading to the sensor
 * health analysis, then either watches the rest (watchRest) or, in the steps stage, counts the
 * arrow's steps (countStep) and now and then asks whether every arrow has had enough (judge). The
 * stage only moves forward, from rest to steps to done, and add() ignores readings once done. All
 * time comes from the readings' timeUs, and remainingUs() and progress() measure from the latest
 * rest start or from the start that startSteps() records.
 */
#include "devices/stepbox/health/pad_check_course.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vantrelle::devices {

namespace {

// A step as the analysis counts one.
constexpr double kCourseStepStartForce = SensorHealth::kStepStartForce;
constexpr double kCourseStepEndForce = SensorHealth::kStepEndForce;
constexpr double kCourseStepMinPeak = SensorHealth::kStepMinPeak;
// Between steps, whether the arrows have had enough is looked at this often: time at rest
// counts too.
constexpr qint64 kJudgeEveryUs = 500'000;

// A negative length clamps to zero: a zero rest passes straight to the steps, and zero steps end
// the course at the next reading in that stage.
qint64 lengthUs(std::chrono::milliseconds length) {
    return std::max<qint64>(0, std::chrono::microseconds(length).count());
}

// A NaN or infinite value counts as `otherwise` (0 here), so such a reading neither presses an
// arrow nor starts a step.
double finiteOrElse(float value, double otherwise) {
    return std::isfinite(value) ? static_cast<double>(value) : otherwise;
}

} // namespace

PadCheckCourse::PadCheckCourse(PadCheckOptions options,
                               std::vector<std::pair<ArrowDirection, ArrowThresholdCurve>> curves)
    : m_options(options), m_health(std::move(curves)) {}

bool PadCheckCourse::someoneOnThePad() const {
    return std::any_of(m_arrows.begin(), m_arrows.end(),
                       [](const ArrowCourse& arrow) { return arrow.pressed; });
}

// Readings for an arrow index past the four, or after done, are dropped before the analysis sees
// them. The first reading kept fixes the rest's start.
bool PadCheckCourse::add(const RecordedReading& reading) {
    if (reading.arrow >= m_arrows.size() || m_stage == PadCheckStage::done)
        return false;
    m_health.add(reading);
    const qint64 t = reading.timeUs;
    if (!m_started) {
        m_started = true;
        m_restStartUs = t;
    }
    ArrowCourse& arrow = m_arrows[reading.arrow];
    // `shown` turns true on each change of an arrow's pressed state, whatever the stage.
    const bool pressed = reading.pressed || finiteOrElse(reading.force, 0) >= kOnThePadForce;
    bool shown = pressed != arrow.pressed;
    arrow.pressed = pressed;

    // The reading that ends the rest goes no further: it is never counted as a step.
    if (m_stage == PadCheckStage::rest)
        return watchRest(t) || shown;

    shown = countStep(arrow, reading) || shown;
    // Judged at most every kJudgeEveryUs, or on the reading of a counted step, since countStep()
    // moves m_nextJudgeUs to that reading's time.
    if (t >= m_nextJudgeUs)
        shown = judge(t) || shown;
    // With the default 40 s of steps, the stage ends on the first reading 40,000,000 µs or more
    // after startSteps(), unless every arrow was judged sooner.
    if (m_enoughSeen || t - m_stepsStartUs >= lengthUs(m_options.steps)) {
        m_stage = PadCheckStage::done;
        shown = true;
    }
    return shown;
}

// Example with rest 10 s and restRestarts 3: each new press counts one restart and, while held,
// keeps moving the rest's start to the latest reading, so 10 s run again from letting go. A fourth
// new press, or one held for 10 s, ends the rest cut short. With restRestarts 0 the first press
// does. Returns true on a new press or on a move to the steps stage.
bool PadCheckCourse::watchRest(qint64 timeUs) {
    const qint64 rest = lengthUs(m_options.rest);
    if (rest == 0) {
        startSteps(timeUs);
        return true;
    }
    if (!someoneOnThePad()) {
        m_pressedSinceUs = -1;
        if (timeUs - m_restStartUs < rest)
            return false;
        startSteps(timeUs);
        return true;
    }
    // Someone is on the pad: the rest starts again once they are off, unless it has been
    // started again often enough already, or they (or a sensor that holds its arrow
    // pressed) stay on for a whole rest's length.
    const bool newPress = m_pressedSinceUs < 0;
    if (newPress) {
        m_pressedSinceUs = timeUs;
        if (m_restRestarts >= m_options.restRestarts) {
            m_restCutShort = true;
            startSteps(timeUs);
            return true;
        }
        ++m_restRestarts;
    }
    if (timeUs - m_pressedSinceUs >= rest) {
        m_restCutShort = true;
        startSteps(timeUs);
        return true;
    }
    m_restStartUs = timeUs;
    return newPress;
}

void PadCheckCourse::startSteps(qint64 timeUs) {
    m_stage = PadCheckStage::steps;
    m_stepsStartUs = timeUs;
    m_nextJudgeUs = timeUs;
}

// Uses the pad's force for the whole arrow, not each sensor's load. The peak's position decides
// the half: at -0.25 or below left, at 0.25 or above right. A peak at 0.1 adds to `steps` alone.
bool PadCheckCourse::countStep(ArrowCourse& arrow, const RecordedReading& reading) {
    const double force = finiteOrElse(reading.force, 0);
    if (!arrow.inStep) {
        if (force < kCourseStepStartForce)
            return false;
        arrow.inStep = true;
        arrow.peak = 0;
    }
    if (force > arrow.peak) {
        arrow.peak = force;
        arrow.peakPosition = finiteOrElse(reading.position, 0);
    }
    if (force >= kCourseStepEndForce)
        return false;
    arrow.inStep = false;
    if (arrow.peak < kCourseStepMinPeak)
        return false;
    ++arrow.steps;
    if (arrow.peakPosition <= -kHalfFrom)
        ++arrow.leftHalf;
    else if (arrow.peakPosition >= kHalfFrom)
        ++arrow.rightHalf;
    // A step may be the last one an arrow needed: look now.
    m_nextJudgeUs = reading.timeUs;
    return true;
}

// An arrow is judged when both of its sensors' summaries say enoughToJudge and each half has
// kStepsOnEachHalf steps, or when the analysis has a dead or stuck finding on it. Once judged it
// stays so. An arrow never read has no summaries, so it counts 0 sides. Returns true only when
// some arrow became judged on this call.
bool PadCheckCourse::judge(qint64 timeUs) {
    m_nextJudgeUs = timeUs + kJudgeEveryUs;
    std::array<int, 4> sidesEnough{};
    for (const SensorSummary& sensor : m_health.sensors())
        sidesEnough[static_cast<std::size_t>(sensor.arrow)] += sensor.enoughToJudge ? 1 : 0;
    // Built only when an arrow still needs them: a finding's words cost more than a reading.
    std::optional<std::vector<SensorFinding>> findings;
    bool changed = false;
    for (std::size_t i = 0; i < m_arrows.size(); ++i) {
        ArrowCourse& arrow = m_arrows[i];
        if (arrow.judged)
            continue;
        bool judged = sidesEnough[i] == 2 && arrow.leftHalf >= kStepsOnEachHalf &&
                      arrow.rightHalf >= kStepsOnEachHalf;
        if (!judged) {
            if (!findings)
                findings = m_health.findings();
            judged = std::any_of(findings->begin(), findings->end(), [i](const SensorFinding& f) {
                return static_cast<std::size_t>(f.arrow) == i &&
                       (f.kind == SensorFault::dead || f.kind == SensorFault::stuck);
            });
        }
        arrow.judged = judged;
        changed = changed || judged;
    }
    m_enoughSeen = std::all_of(m_arrows.begin(), m_arrows.end(),
                               [](const ArrowCourse& arrow) { return arrow.judged; });
    return changed;
}

// Rest of 10 s that started at 2 s, asked at 5 s: 7 s left. The clamp keeps the answer between 0
// and the stage's length, even for a `nowUs` before the start.
qint64 PadCheckCourse::remainingUs(qint64 nowUs) const {
    switch (m_stage) {
    case PadCheckStage::rest: {
        const qint64 rest = lengthUs(m_options.rest);
        if (!m_started || someoneOnThePad())
            return rest;
        return std::clamp(m_restStartUs + rest - nowUs, qint64{0}, rest);
    }
    case PadCheckStage::steps: {
        const qint64 steps = lengthUs(m_options.steps);
        return std::clamp(m_stepsStartUs + steps - nowUs, qint64{0}, steps);
    }
    default:
        return 0;
    }
}

// 7 s left of 10 gives 0.3. A zero-length stage counts as wholly gone.
double PadCheckCourse::progress(qint64 nowUs) const {
    qint64 length = 0;
    if (m_stage == PadCheckStage::rest)
        length = lengthUs(m_options.rest);
    else if (m_stage == PadCheckStage::steps)
        length = lengthUs(m_options.steps);
    else
        return m_stage == PadCheckStage::done ? 1.0 : 0.0;
    if (length == 0)
        return 1.0;
    return 1.0 - static_cast<double>(remainingUs(nowUs)) / static_cast<double>(length);
}

} // namespace vantrelle::devices
