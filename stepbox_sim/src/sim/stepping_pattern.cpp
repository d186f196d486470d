#include "sim/stepping_pattern.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace vantrelle::sim {

float ThresholdCurve::thresholdAt(float position) const {
    if (points.empty())
        return std::numeric_limits<float>::infinity();
    if (position <= points.front().position)
        return points.front().force;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const CurvePoint& a = points[i - 1];
        const CurvePoint& b = points[i];
        if (position <= b.position) {
            const float span = b.position - a.position;
            if (span <= 0)
                return b.force;
            return a.force + (b.force - a.force) * (position - a.position) / span;
        }
    }
    return points.back().force;
}

ThresholdCurve defaultCurve() {
    return ThresholdCurve{
        0.05f, 0.05f, {{-1.0f, 0.5f}, {-0.4f, 0.38f}, {0.4f, 0.38f}, {1.0f, 0.5f}}};
}

namespace {

using Duration = SteppingPattern::Duration;

// 140 beats a minute, counted in eighth notes.
constexpr int kEighthMs = 214;
constexpr int kLoopEighths = 32;
constexpr int kLoopMs = kEighthMs * kLoopEighths;

constexpr int kRiseMs = 45;
constexpr int kFallMs = 80;
constexpr int kContactMs = 120; // a tap's plateau before the foot lifts

struct Step {
    int eighth;
    Arrow arrow;
    float peak;      // before the per-loop variation
    int holdEighths; // extra plateau, for holds
};

// Same-arrow steps never overlap, and none lasts longer than the trigger's look-back.
constexpr Step kChart[] = {
    {0, Arrow::left, 0.82f, 0},   {2, Arrow::down, 0.78f, 0},  {4, Arrow::up, 0.85f, 0},
    {6, Arrow::right, 0.80f, 0},  {8, Arrow::left, 0.95f, 1},  {8, Arrow::right, 0.92f, 1},
    {11, Arrow::down, 0.70f, 0},  {12, Arrow::up, 0.75f, 0},   {13, Arrow::down, 0.72f, 0},
    {14, Arrow::up, 0.68f, 3},    {20, Arrow::left, 0.24f, 0}, {22, Arrow::right, 0.83f, 0},
    {24, Arrow::down, 0.86f, 0},  {26, Arrow::up, 0.79f, 0},   {28, Arrow::left, 0.81f, 0},
    {30, Arrow::right, 0.88f, 0},
};

// A repeatable value in [0, 1) for a step of a given loop, so that every repetition of
// the chart lands a little differently without any hidden state.
float hash01(std::uint64_t a, std::uint64_t b, std::uint64_t salt) {
    std::uint64_t z = a * 0x9E3779B97F4A7C15ull + b * 0xBF58476D1CE4E5B9ull + salt;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<float>(z >> 40) / static_cast<float>(1ull << 24);
}

float smoothstep(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3 - 2 * x);
}

struct StepShape {
    std::int64_t startMs;
    int plateauMs;
    float peak;
    float landing; // where the foot comes down
    float roll;    // how far it rolls across the panel while down
    std::uint64_t id;
};

StepShape shapeOf(std::size_t index, std::int64_t loop) {
    const Step& step = kChart[index];
    const auto loopKey = static_cast<std::uint64_t>(loop);
    StepShape shape;
    shape.startMs = loop * kLoopMs + step.eighth * kEighthMs;
    shape.plateauMs = kContactMs + step.holdEighths * kEighthMs;
    shape.peak = std::min(1.0f, step.peak * (0.9f + 0.2f * hash01(loopKey, index, 1)));
    shape.landing = -0.65f + 1.3f * hash01(loopKey, index, 2);
    shape.roll = -0.25f + 0.5f * hash01(loopKey, index, 3);
    shape.id = loopKey * 64 + index;
    return shape;
}

int lengthOf(const StepShape& s) {
    return kRiseMs + s.plateauMs + kFallMs;
}

// The step on `arrow` that is under way at `t`, or failing that the last one before it.
StepShape currentStep(Arrow arrow, std::int64_t t) {
    const std::int64_t loop = t >= 0 ? t / kLoopMs : -1;
    std::optional<StepShape> best;
    for (std::int64_t l = loop; l >= loop - 1 && !best; --l) {
        for (std::size_t i = 0; i < std::size(kChart); ++i) {
            if (kChart[i].arrow != arrow)
                continue;
            const StepShape s = shapeOf(i, l);
            if (s.startMs <= t && (!best || s.startMs > best->startMs))
                best = s;
        }
    }
    return *best;
}

float forceOf(const StepShape& s, std::int64_t t, float noise) {
    const auto dt = static_cast<float>(t - s.startMs);
    float envelope = 0;
    if (dt < kRiseMs) {
        envelope = smoothstep(dt / kRiseMs);
    } else if (dt < kRiseMs + s.plateauMs) {
        // The weight shifts a little while the foot is down.
        envelope = 0.94f + 0.06f * std::cos((dt - kRiseMs) / 40.0f);
    } else {
        envelope = 1 - smoothstep((dt - kRiseMs - s.plateauMs) / kFallMs);
    }
    return std::clamp(s.peak * envelope + noise, 0.0f, 1.0f);
}

// The foot on `arrow` at `t`, during or after `step`.
ArrowReading sampleWithin(const StepShape& step, Arrow arrow, std::int64_t t) {
    const float jitter = hash01(static_cast<std::uint64_t>(t / 10), arrowIndex(arrow), 7);

    ArrowReading r;
    r.force = forceOf(step, t, 0.004f * jitter);
    const auto sinceStart = static_cast<float>(t - step.startMs);
    const float progress = std::clamp(sinceStart / static_cast<float>(lengthOf(step)), 0.0f, 1.0f);
    // Between steps the sensors only see the panel's own weight, and the position drifts
    // back towards the middle where it rests.
    const float idle =
        std::clamp((sinceStart - static_cast<float>(lengthOf(step))) / 600.0f, 0.0f, 1.0f);
    const float onPanel = step.landing + step.roll * progress;
    r.position = std::clamp(onPanel * (1 - idle) + 0.02f * (jitter - 0.5f), -1.0f, 1.0f);

    // 12-bit readings: a constant offset, then the force split between the two sensors by
    // where the foot stands.
    const float total = r.force * 3900.0f;
    r.leftSensor = static_cast<quint16>(std::lround(48 + total * (1 - r.position) / 2));
    r.rightSensor = static_cast<quint16>(std::lround(51 + total * (1 + r.position) / 2));
    return r;
}

} // namespace

Duration SteppingPattern::loopLength() {
    return Duration(kLoopMs);
}

ArrowReading SteppingPattern::sample(Arrow arrow, Duration uptime) {
    const std::int64_t t = uptime.count();
    return sampleWithin(currentStep(arrow, t), arrow, t);
}

ArrowReading SteppingPattern::reading(Arrow arrow, const ThresholdCurve& curve, Duration uptime) {
    // The real trigger runs at 1 kHz on the force history; replaying the current step at
    // 2 ms ticks gives the same answer without the model having to tick. Every step starts
    // with the foot off the panel, where the trigger has released, so the replay starts
    // there. Once the foot has been off for a while nothing changes any more but the
    // noise, and the replay jumps to the end.
    constexpr int kTickMs = 2;
    constexpr int kSettleMs = 200;
    const std::int64_t end = uptime.count();
    const StepShape step = currentStep(arrow, end);
    const std::int64_t settled = step.startMs + lengthOf(step) + kSettleMs;

    bool pressed = false;
    const auto tick = [&](std::int64_t t) {
        const ArrowReading s = sampleWithin(step, arrow, t);
        const float threshold = curve.thresholdAt(s.position);
        if (!pressed && s.force > threshold + curve.topHysteresis)
            pressed = true;
        else if (pressed && s.force < threshold - curve.bottomHysteresis)
            pressed = false;
        return s;
    };
    const std::int64_t replayEnd = std::min(end, settled);
    for (std::int64_t t = step.startMs + (end - step.startMs) % kTickMs; t < replayEnd;
         t += kTickMs)
        tick(t);
    ArrowReading r = tick(end);
    r.pressed = pressed;
    return r;
}

std::array<quint16, 9> powerFigures(std::chrono::milliseconds uptime) {
    const std::int64_t ms = uptime.count();
    const auto second = static_cast<std::uint64_t>(ms / 1000);
    const float t = static_cast<float>(ms) / 1000.0f;
    const auto noise = [&](int figure) { return hash01(second, figure, 11) - 0.5f; };
    const float twoPi = 2 * std::numbers::pi_v<float>;

    const float vbus = 5010 + 22 * std::sin(twoPi * t / 37) + 8 * noise(0);
    const float current = 182 + 14 * std::sin(twoPi * t / 23 + 1) + 6 * noise(1);
    const float rail = 3301 + 4 * std::sin(twoPi * t / 53) + 2 * noise(3);
    // The board warms up over the first minutes after power-on.
    const float temperature = 268 + 48 * (1 - std::exp(-t / 240)) + 3 * noise(4);
    const float ripple = 14 + 3 * std::sin(twoPi * t / 11) + 2 * noise(5);
    const float leds = 96 + 10 * std::sin(twoPi * t / 7) + 3 * noise(7);

    const auto u16 = [](float v) {
        return static_cast<quint16>(std::lround(std::clamp(v, 0.0f, 65535.0f)));
    };
    const quint16 millivolts = u16(vbus);
    const quint16 milliamps = u16(current);
    return {
        millivolts, milliamps,        static_cast<quint16>((millivolts * milliamps + 500) / 1000),
        u16(rail),  u16(temperature), u16(ripple),
        500,        u16(leds),        static_cast<quint16>(second & 0xFFFF)};
}

} // namespace vantrelle::sim
