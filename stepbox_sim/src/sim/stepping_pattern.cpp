/*
 * Produces the endless dance of a simulated player as a StepSource, along with the pad's slowly
 * drifting power figures. A fixed chart of thirty steps over thirty-two slots is replayed pass
 * after pass; the step rate only sets how long a slot lasts. Each step's force, position and roll
 * come from draws keyed by pass, chart entry and seed, so any step can be rebuilt on its own.
 * Every query, in any order, therefore sees the same dance. A step rate of zero or less makes the
 * slot length 0, and then every query answers with nothing.
 */
#include "sim/stepping_pattern.h"

#include "sim/draws.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vantrelle::sim {

// Interpolates linearly between neighbouring points, which must rise in position, and holds the
// end values beyond the first and last point. Example with defaultCurve: 0.7 lies between (0.4,
// 0.38) and (1.0, 0.5), so the threshold is 0.38 + 0.12 × 0.3 / 0.6 = 0.44.
float ThresholdCurve::thresholdAt(float position) const {
    // With no points, no force can reach the threshold.
    if (points.empty())
        return std::numeric_limits<float>::infinity();
    if (position <= points.front().position)
        return points.front().force;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const CurvePoint& a = points[i - 1];
        const CurvePoint& b = points[i];
        if (position <= b.position) {
            const float span = b.position - a.position;
            // Two points at the same position make a sheer step, and the later point's force wins.
            if (span <= 0)
                return b.force;
            return a.force + (b.force - a.force) * (position - a.position) / span;
        }
    }
    return points.back().force;
}

// The ends need more force than the middle: 0.5 at either end, and 0.38 across -0.4..0.4.
ThresholdCurve defaultCurve() {
    return ThresholdCurve{
        0.05f, 0.05f, {{-1.0f, 0.5f}, {-0.4f, 0.38f}, {0.4f, 0.38f}, {1.0f, 0.5f}}};
}

namespace {

enum class Move : quint8 { step, tap, jump, hold };

struct ChartEntry {
    int slot;
    Arrow arrow;
    Move move;
    // The number of slots a jump or hold stays down beyond a normal step.
    int holdSlots = 0;
};

constexpr int kChartSlots = 32;

namespace dance {
constexpr Arrow L = Arrow::left, D = Arrow::down, U = Arrow::up, R = Arrow::right;

// One pass: thirty steps over thirty-two slots. An arrow comes back no sooner than three
// slots later (and a hold or a jump only after it is over), so at the fastest pace one
// arrow's steps never overlap.
constexpr ChartEntry kChart[] = {
    {0, L, Move::step},    {1, D, Move::step},     {2, U, Move::step},  {3, R, Move::step},
    {4, L, Move::step},    {5, D, Move::step},     {6, U, Move::step},  {8, L, Move::jump, 1},
    {8, R, Move::jump, 1}, {10, D, Move::step},    {11, U, Move::step}, {12, L, Move::tap},
    {13, D, Move::step},   {14, U, Move::hold, 4}, {15, R, Move::step}, {16, L, Move::step},
    {17, D, Move::step},   {18, R, Move::step},    {19, L, Move::step}, {20, D, Move::step},
    {21, R, Move::step},   {22, U, Move::step},    {23, L, Move::step}, {24, D, Move::tap},
    {25, R, Move::step},   {26, U, Move::step},    {27, L, Move::step}, {28, D, Move::step},
    {29, R, Move::step},   {31, U, Move::tap},
};
} // namespace dance
using dance::kChart;
// Thirty entries, two of which are the halves of one jump.
constexpr int kChartSteps = static_cast<int>(std::size(kChart));

constexpr std::int64_t kStepMs = 200;
constexpr std::int64_t kTapMs = 150;
// Taps use their own force band, 0.12 for a draw of 0 up to 0.24 for a draw of 1, whatever the
// knobs say.
constexpr float kTapForce = 0.12f;
constexpr float kTapForceSpread = 0.12f;

// The chart's entries of each arrow, in order.
struct EntriesByArrow {
    std::array<std::array<int, kChartSteps>, 4> entries{};
    std::array<int, 4> count{};
};

// Built at compile time. Each arrow's list keeps chart order, which is slot order, so its starts
// rise within a pass.
constexpr EntriesByArrow entriesByArrow() {
    EntriesByArrow out;
    for (int i = 0; i < kChartSteps; ++i) {
        const int a = arrowIndex(kChart[i].arrow);
        out.entries[a][out.count[a]++] = i;
    }
    return out;
}
constexpr EntriesByArrow kEntriesByArrow = entriesByArrow();

// Chooses the slot length that gives `stepRate` steps a second at thirty steps per thirty-two
// slots. Example: 2 steps a second gives 1000 × 30 / (32 × 2) = 468.75 ms a slot and a 15 s pass.
double slotMsAt(double stepRate) {
    return stepRate > 0 ? 1000.0 * kChartSteps / (kChartSlots * stepRate) : 0;
}

} // namespace

// The rate is capped at ModelKnobs::kMaxStepRate before it sets the slot length.
SteppingPattern::SteppingPattern(const ModelKnobs& knobs)
    : m_slotMs(slotMsAt(std::min(knobs.stepRate, ModelKnobs::kMaxStepRate))),
      m_minForce(knobs.minForce), m_maxForce(knobs.maxForce), m_seed(knobs.seed) {}

// Rounds the pass up to whole milliseconds. The rate passed here is used as given, without the
// constructor's cap.
SteppingPattern::Duration SteppingPattern::loopLength(double stepRate) {
    return Duration(static_cast<std::int64_t>(std::ceil(slotMsAt(stepRate) * kChartSlots)));
}

// Computed from the absolute slot number, so rounding never builds up across passes. Example: at
// 468.75 ms a slot, slot 1 of pass 1 starts at floor(33 × 468.75) = 15468.
std::int64_t SteppingPattern::startOf(std::int64_t pass, int entry) const {
    return static_cast<std::int64_t>(
        std::floor((static_cast<double>(pass) * kChartSlots + kChart[entry].slot) * m_slotMs));
}

std::int64_t SteppingPattern::lengthOf(int entry) const {
    const ChartEntry& e = kChart[entry];
    switch (e.move) {
    case Move::tap:
        return kTapMs;
    case Move::jump:
    case Move::hold:
        // Example: the four-slot hold at 468.75 ms a slot lasts 200 + 1875 = 2075 ms.
        return kStepMs + std::llround(e.holdSlots * m_slotMs);
    case Move::step:
        break;
    }
    return kStepMs;
}

PlayedStep SteppingPattern::stepOf(std::int64_t pass, int entry) const {
    const ChartEntry& e = kChart[entry];
    const auto key = static_cast<std::uint64_t>(pass);
    // The seed fills the bits above the low byte, and the low byte tells apart the three draws of
    // one step.
    const auto salt = [&](std::uint64_t what) { return (std::uint64_t(m_seed) << 8) | what; };
    const float weight = drawUnit(key, static_cast<std::uint64_t>(entry), salt(1));
    PlayedStep step;
    step.arrow = e.arrow;
    step.start = Duration(startOf(pass, entry));
    step.duration = Duration(lengthOf(entry));
    // Non-tap forces run linearly from minForce at a draw of 0 to maxForce at a draw of 1.
    step.peakForce = e.move == Move::tap ? kTapForce + kTapForceSpread * weight
                                         : m_minForce + (m_maxForce - m_minForce) * weight;
    // A draw of 0 puts the foot at -0.65 and a draw of 1 at 0.65. Roll spans -0.25 to 0.25 in the
    // same way.
    step.position = -0.65f + 1.3f * drawUnit(key, static_cast<std::uint64_t>(entry), salt(2));
    step.roll = -0.25f + 0.5f * drawUnit(key, static_cast<std::uint64_t>(entry), salt(3));
    return step;
}

void SteppingPattern::stepsOn(Arrow arrow, std::int64_t from, std::int64_t to,
                              StepList& out) const {
    if (m_slotMs <= 0 || to < 0)
        return;
    const double passMs = m_slotMs * kChartSlots;
    // The longest step, a hold, ends well within the pass after its own.
    const auto firstPass = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(std::floor(static_cast<double>(from) / passMs)) - 1);
    // Runs through the pass that holds `to`, because every later pass starts after it.
    const auto lastPass = static_cast<std::int64_t>(std::floor(static_cast<double>(to) / passMs));
    const int a = arrowIndex(arrow);
    for (std::int64_t pass = firstPass; pass <= lastPass; ++pass) {
        for (int i = 0; i < kEntriesByArrow.count[a]; ++i) {
            const int entry = kEntriesByArrow.entries[a][i];
            const std::int64_t start = startOf(pass, entry);
            // Contact [start, start + length) must meet [from, to]. A full list ends the whole
            // search.
            if (start <= to && start + lengthOf(entry) > from && !out.add(stepOf(pass, entry)))
                return;
        }
    }
}

std::optional<PlayedStep> SteppingPattern::lastStepBefore(Arrow arrow, std::int64_t t) const {
    if (m_slotMs <= 0 || t < 0)
        return std::nullopt;
    // Every arrow comes up in every pass: this one's or the one before holds it.
    const auto pass =
        static_cast<std::int64_t>(std::floor(static_cast<double>(t) / (m_slotMs * kChartSlots)));
    const int a = arrowIndex(arrow);
    // Walks this pass and then the one before, each arrow's entries from last to first, so the
    // first start at or before t is the latest one. In pass 0, an arrow whose first entry starts
    // after t has no step yet.
    for (std::int64_t p = pass; p >= std::max<std::int64_t>(0, pass - 1); --p) {
        for (int i = kEntriesByArrow.count[a] - 1; i >= 0; --i) {
            const int entry = kEntriesByArrow.entries[a][i];
            if (startOf(p, entry) <= t)
                return stepOf(p, entry);
        }
    }
    return std::nullopt;
}

float SteppingPattern::strongestStep() const {
    // The tap ceiling of 0.24 can be above maxForce.
    return m_slotMs > 0 ? std::max(m_maxForce, kTapForce + kTapForceSpread) : 0;
}

std::vector<PlayedStep> SteppingPattern::stepsStarting(std::int64_t from, std::int64_t to) const {
    std::vector<PlayedStep> out;
    if (m_slotMs <= 0 || to <= 0)
        return out;
    const double passMs = m_slotMs * kChartSlots;
    const auto firstPass = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(std::floor(static_cast<double>(from) / passMs)));
    const auto lastPass = static_cast<std::int64_t>(std::floor(static_cast<double>(to) / passMs));
    for (std::int64_t pass = firstPass; pass <= lastPass; ++pass) {
        for (int entry = 0; entry < kChartSteps; ++entry) {
            const std::int64_t start = startOf(pass, entry);
            if (start >= from && start < to)
                out.push_back(stepOf(pass, entry));
        }
    }
    // Puts the steps in StepSource's promised order, by start and then arrow; being stable, it
    // keeps chart order among equals.
    std::stable_sort(out.begin(), out.end(), [](const PlayedStep& a, const PlayedStep& b) {
        return a.start != b.start ? a.start < b.start : a.arrow < b.arrow;
    });
    return out;
}

// Computes nine figures for a given uptime, each a baseline plus sine waves with periods of
// seconds to a minute and a noise term. The noise is drawn per whole second, so calls within the
// same second agree. The third figure is the first two multiplied, then divided by 1000 with
// rounding: 5010 × 182 = 911820 gives 912. The seventh is always 500, and the last is whole
// seconds of uptime, wrapping after 65535.
std::array<quint16, 9> powerFigures(std::chrono::milliseconds uptime) {
    const std::int64_t ms = uptime.count();
    const auto second = static_cast<std::uint64_t>(ms / 1000);
    const float t = static_cast<float>(ms) / 1000.0f;
    // Subtracting 0.5 centres each figure's noise.
    const auto noise = [&](int figure) { return drawUnit(second, figure, 11) - 0.5f; };
    const float twoPi = 2 * std::numbers::pi_v<float>;

    const float vbus = 5010 + 22 * std::sin(twoPi * t / 37) + 8 * noise(0);
    const float current = 182 + 14 * std::sin(twoPi * t / 23 + 1) + 6 * noise(1);
    const float rail = 3301 + 4 * std::sin(twoPi * t / 53) + 2 * noise(3);
    // The board warms up over the first minutes after power-on.
    const float temperature = 268 + 48 * (1 - std::exp(-t / 240)) + 3 * noise(4);
    const float ripple = 14 + 3 * std::sin(twoPi * t / 11) + 2 * noise(5);
    const float leds = 96 + 10 * std::sin(twoPi * t / 7) + 3 * noise(7);

    // Clamps into the 16-bit range before rounding, so no figure wraps.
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
