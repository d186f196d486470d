#include "pad_test_support.h"
#include "sim/stepping_pattern.h"

#include <gtest/gtest.h>
#include <map>

using namespace vantrelle::sim;
using namespace vantrelle::sim::testing;
using std::chrono::milliseconds;

namespace {

// The trigger works in 2 ms ticks; sampling on the same ticks sees every change of state.
constexpr milliseconds kTick{2};

ThresholdCurve flatCurve(float force, float bottom, float top) {
    return ThresholdCurve{bottom, top, {{-1.0f, force}, {1.0f, force}}};
}

// Presses last far longer than 10 ms; sampling at that rate counts every one of them.
int pressesOverOneLoop(Arrow arrow, const ThresholdCurve& curve, milliseconds from) {
    constexpr milliseconds kStride{10};
    int presses = 0;
    bool was = SteppingPattern::reading(arrow, curve, from).pressed;
    for (milliseconds t = from + kStride; t < from + SteppingPattern::loopLength(); t += kStride) {
        const bool is = SteppingPattern::reading(arrow, curve, t).pressed;
        presses += is && !was;
        was = is;
    }
    return presses;
}

} // namespace

TEST(SteppingPattern, ReadingsStayInTheirRangesAndTheFootMoves) {
    for (Arrow arrow : kArrows) {
        SCOPED_TRACE(static_cast<int>(arrow));
        float minForce = 1, maxForce = 0, minPosition = 1, maxPosition = -1;
        for (milliseconds t{0}; t < 2 * SteppingPattern::loopLength(); t += milliseconds(5)) {
            const ArrowReading r = SteppingPattern::sample(arrow, t);
            ASSERT_GE(r.force, 0.0f);
            ASSERT_LE(r.force, 1.0f);
            ASSERT_GE(r.position, -1.0f);
            ASSERT_LE(r.position, 1.0f);
            ASSERT_LE(r.leftSensor, 4095);
            ASSERT_LE(r.rightSensor, 4095);
            minForce = std::min(minForce, r.force);
            maxForce = std::max(maxForce, r.force);
            minPosition = std::min(minPosition, r.position);
            maxPosition = std::max(maxPosition, r.position);
            // The sensor split follows where the foot stands.
            if (r.force > 0.3f && r.position > 0.2f)
                EXPECT_GT(r.rightSensor, r.leftSensor);
            if (r.force > 0.3f && r.position < -0.2f)
                EXPECT_GT(r.leftSensor, r.rightSensor);
        }
        EXPECT_LT(minForce, 0.01f) << "the foot lifts between steps";
        EXPECT_GT(maxForce, 0.7f) << "and comes down hard";
        EXPECT_GT(maxPosition - minPosition, 0.5f) << "at different places";
    }
}

TEST(SteppingPattern, PressedFollowsTheArrowsOwnCurveWithHysteresis) {
    const struct {
        const char* what;
        ThresholdCurve curve;
    } curves[] = {
        {"factory curve", defaultCurve()},
        {"sloped, wide band",
         ThresholdCurve{0.25f, 0.1f, {{-1.0f, 0.2f}, {0.0f, 0.5f}, {1.0f, 0.3f}}}},
    };
    for (const auto& c : curves) {
        SCOPED_TRACE(c.what);
        for (Arrow arrow : kArrows) {
            SCOPED_TRACE(static_cast<int>(arrow));
            bool was = false;
            int presses = 0;
            for (milliseconds t{2000}; t < milliseconds(2000) + SteppingPattern::loopLength();
                 t += kTick) {
                const ArrowReading r = SteppingPattern::reading(arrow, c.curve, t);
                const float threshold = c.curve.thresholdAt(r.position);
                if (r.pressed && !was) {
                    EXPECT_GT(r.force, threshold + c.curve.topHysteresis) << t.count();
                    ++presses;
                }
                if (!r.pressed && was)
                    EXPECT_LT(r.force, threshold - c.curve.bottomHysteresis) << t.count();
                was = r.pressed;
            }
            EXPECT_GE(presses, 2);
        }
    }
}

TEST(SteppingPattern, AStiffCurveRegistersNothingAndASoftOneEveryRealStep) {
    const milliseconds from{5000};
    for (Arrow arrow : kArrows) {
        SCOPED_TRACE(static_cast<int>(arrow));
        EXPECT_EQ(pressesOverOneLoop(arrow, flatCurve(0.98f, 0.05f, 0.05f), from), 0);
        // The light brush of the chart stays below a default threshold but not a soft one.
        EXPECT_GE(pressesOverOneLoop(arrow, flatCurve(0.1f, 0.05f, 0.05f), from),
                  pressesOverOneLoop(arrow, defaultCurve(), from));
    }
    EXPECT_GT(pressesOverOneLoop(Arrow::left, flatCurve(0.1f, 0.05f, 0.05f), from),
              pressesOverOneLoop(Arrow::left, defaultCurve(), from));
}

TEST(SteppingPattern, TheSameInstantGivesTheSameReading) {
    for (milliseconds t : {milliseconds(0), milliseconds(777), milliseconds(123'456)})
        EXPECT_EQ(SteppingPattern::reading(Arrow::up, defaultCurve(), t),
                  SteppingPattern::reading(Arrow::up, defaultCurve(), t));
}

TEST(PowerFigures, DriftWithinPlausibleBounds) {
    std::map<int, std::pair<int, int>> seen; // figure -> min, max
    for (milliseconds t{0}; t < milliseconds(600'000); t += milliseconds(1000)) {
        const auto f = powerFigures(t);
        for (int i = 0; i < 9; ++i) {
            auto& [lo, hi] = seen.try_emplace(i, 65535, 0).first->second;
            lo = std::min<int>(lo, f[static_cast<std::size_t>(i)]);
            hi = std::max<int>(hi, f[static_cast<std::size_t>(i)]);
        }
        EXPECT_NEAR(f[2], f[0] * f[1] / 1000.0, 1.0) << "power is volts times amps";
        EXPECT_EQ(f[8], t.count() / 1000) << "uptime in seconds";
    }
    const struct {
        int figure;
        int low, high;
    } bounds[] = {{0, 4950, 5050}, {1, 150, 220}, {3, 3290, 3310}, {4, 260, 320},
                  {5, 8, 20},      {6, 500, 500}, {7, 80, 115}};
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.figure);
        EXPECT_GE(seen[b.figure].first, b.low);
        EXPECT_LE(seen[b.figure].second, b.high);
        if (b.low != b.high)
            EXPECT_GT(seen[b.figure].second, seen[b.figure].first) << "the figure drifts";
    }
}
