#pragma once

#include "sim/pad_config.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantrelle::sim {

// One foot on one panel: what a player did, and what a test compares the pad's readings
// with.
struct PlayedStep {
    Arrow arrow = Arrow::left;
    // Since the pad's power-on.
    std::chrono::milliseconds start{0};
    // Where the foot comes down, -1 (left end) to 1 (right end).
    float position = 0;
    // The force of the foot once its weight is on the panel, 0 to 1.
    float peakForce = 0;
    // From the first touch to the foot gone.
    std::chrono::milliseconds duration{0};
    // How far the foot rolls across the panel while it is down (the dancing player's).
    float roll = 0;

    std::int64_t startMs() const { return start.count(); }
    std::int64_t endMs() const { return start.count() + duration.count(); }
    bool operator==(const PlayedStep&) const = default;
};

// A foot's weight comes on over 45 ms and leaves over the last 80 ms of its step.
inline constexpr int kStepRiseMs = 45;
inline constexpr int kStepFallMs = 80;
inline constexpr int kShortestStepMs = kStepRiseMs + kStepFallMs;
inline constexpr int kClosestStepsMs = 200;

inline float smoothStep(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3 - 2 * x);
}

// The share of its peak force a step puts on the panel `sinceStart` ms after it began:
// rises, holds, falls; one hump whatever the duration.
inline float stepEnvelope(std::int64_t sinceStart, std::int64_t duration) {
    if (sinceStart < 0 || sinceStart >= duration)
        return 0;
    const float rise = smoothStep(static_cast<float>(sinceStart) / kStepRiseMs);
    const float fall = smoothStep(static_cast<float>(duration - sinceStart) / kStepFallMs);
    return std::min(rise, fall);
}

// Where the foot of `step` presses `sinceStart` ms after it began.
inline float stepPosition(const PlayedStep& step, std::int64_t sinceStart) {
    const auto progress = std::clamp(
        static_cast<float>(sinceStart) / static_cast<float>(step.duration.count()), 0.0f, 1.0f);
    return step.position + step.roll * progress;
}

// A handful of steps, kept without allocating: what one reading needs to know about.
// Neither player puts more than a few steps within half a second on one arrow and its
// neighbours; a longer stretch may hold more, and then the list says it overflowed.
class StepList {
public:
    static constexpr int kCapacity = 32;
    // False once the list is full: the step is left out, and the caller may stop looking.
    bool add(const PlayedStep& step) {
        if (m_count == kCapacity) {
            m_overflowed = true;
            return false;
        }
        m_items[static_cast<std::size_t>(m_count++)] = step;
        return true;
    }
    void clear() { m_count = 0, m_overflowed = false; }
    const PlayedStep* begin() const { return m_items.data(); }
    const PlayedStep* end() const { return m_items.data() + m_count; }
    int size() const { return m_count; }
    bool overflowed() const { return m_overflowed; }

private:
    std::array<PlayedStep, kCapacity> m_items{};
    int m_count = 0;
    bool m_overflowed = false;
};

// Who stands on the pad: the dancing player or a script. Times are milliseconds since the
// pad's power-on; nothing happens before it.
class StepSource {
public:
    virtual ~StepSource() = default;
    // The steps on `arrow` whose contact [start, end) meets [from, to], until `out` is full.
    // One arrow's steps never overlap, and start at least kClosestStepsMs apart.
    virtual void stepsOn(Arrow arrow, std::int64_t from, std::int64_t to, StepList& out) const = 0;
    // The step on `arrow` that started last at or before `t`.
    virtual std::optional<PlayedStep> lastStepBefore(Arrow arrow, std::int64_t t) const = 0;
    // No step is harder than this.
    virtual float strongestStep() const = 0;
    // The steps that start within [from, to), by start, then arrow.
    virtual std::vector<PlayedStep> stepsStarting(std::int64_t from, std::int64_t to) const = 0;
};

} // namespace vantrelle::sim
