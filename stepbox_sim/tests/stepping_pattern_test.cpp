/*
 * Tests for the stepping pattern a default PadModel plays, and for powerFigures. Readings are
 * sampled over one or two loops of SteppingPattern::loopLength to check their ranges, a sensor
 * split that follows position, and press changes that happen only beyond the curve's hysteresis
 * band. Other tests check how flat curves of different stiffness change the press count, how step
 * rate and force knobs shape the steps, and that readings depend only on time. powerFigures is
 * sampled over ten minutes for bounds and drift.
 */
#include "pad_test_support.h"
#include "sim/pad_model.h"
#include "sim/stepping_pattern.h"

#include <gtest/gtest.h>
#include <map>

using namespace vantrelle::sim;
using namespace vantrelle::sim::testing;
using std::chrono::milliseconds;

namespace {

ThresholdCurve flatCurve(float force, float bottom, float top) {
    // A point at each end with the same force gives one threshold across the whole panel.
    return ThresholdCurve{bottom, top, {{-1.0f, force}, {1.0f, force}}};
}

// Presses last far longer than 10 ms; sampling at that rate counts every one of them.
int pressesOverOneLoop(const PadModel& model, Arrow arrow, const ThresholdCurve& curve,
                       milliseconds from) {
    constexpr milliseconds kStride{10};
    int presses = 0;
    // Starting from the state at from keeps a press already under way there from being counted.
    bool was = model.reading(arrow, curve, from).pressed;
    for (milliseconds t = from + kStride; t < from + SteppingPattern::loopLength(); t += kStride) {
        const bool is = model.reading(arrow, curve, t).pressed;
        // Only changes from released to pressed are counted.
        presses += is && !was;
        was = is;
    }
    return presses;
}

} // namespace

TEST(SteppingPattern, ReadingsStayInTheirRangesAndTheFootMoves) {
    const PadModel model;
    for (Arrow arrow : kArrows) {
        SCOPED_TRACE(static_cast<int>(arrow));
        // Each starts at the opposite extreme so the first sample replaces it.
        float minForce = 1, maxForce = 0, minPosition = 1, maxPosition = -1;
        for (milliseconds t{0}; t < 2 * SteppingPattern::loopLength(); t += milliseconds(5)) {
            const ArrowReading r = model.reading(arrow, defaultCurve(), t);
            ASSERT_GE(r.force, 0.0f);
            ASSERT_LE(r.force, 1.0f);
            ASSERT_GE(r.position, -1.0f);
            ASSERT_LE(r.position, 1.0f);
            ASSERT_LE(r.leftSensor, 4095);
            ASSERT_LE(r.rightSensor, 4095);
            minForce = std::min(minForce, r.force);
            maxForce = std::max(maxForce, r.force);
            // Only readings carrying more than 0.3 force count toward the position spread.
            if (r.force > 0.3f) {
                minPosition = std::min(minPosition, r.position);
                maxPosition = std::max(maxPosition, r.position);
            }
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
    const PadModel model;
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
            // Seeding from 1999 ms gives the first sample at 2000 ms a real state to compare
            // against.
            bool was = model.reading(arrow, c.curve, milliseconds(1999)).pressed;
            int presses = 0;
            for (milliseconds t{2000}; t < milliseconds(2000) + SteppingPattern::loopLength();
                 t += milliseconds(1)) {
                const ArrowReading r = model.reading(arrow, c.curve, t);
                // The threshold is taken at the reading's own position because the sloped curve
                // differs across the panel.
                const float threshold = c.curve.thresholdAt(r.position);
                if (r.pressed && !was) {
                    // A press needs force above the threshold plus the top band and a release
                    // needs force below it minus the bottom band; between the two the state holds.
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
    const PadModel model;
    const milliseconds from{5000};
    for (Arrow arrow : kArrows) {
        SCOPED_TRACE(static_cast<int>(arrow));
        // A 0.98 threshold plus 0.05 makes 1.03, above any force a reading can have, so nothing
        // presses.
        EXPECT_EQ(pressesOverOneLoop(model, arrow, flatCurve(0.98f, 0.05f, 0.05f), from), 0);
        // The light taps of the chart stay below a default threshold but not a soft one.
        EXPECT_GE(pressesOverOneLoop(model, arrow, flatCurve(0.05f, 0.02f, 0.03f), from),
                  pressesOverOneLoop(model, arrow, defaultCurve(), from));
    }
    // Strictly more presses under the soft curve is required only for left, down and up.
    for (Arrow arrow : {Arrow::left, Arrow::down, Arrow::up}) {
        SCOPED_TRACE(static_cast<int>(arrow));
        EXPECT_GT(pressesOverOneLoop(model, arrow, flatCurve(0.05f, 0.02f, 0.03f), from),
                  pressesOverOneLoop(model, arrow, defaultCurve(), from));
    }
}

TEST(SteppingPattern, PaceAndForceFollowTheKnobsAndOneArrowsStepsNeverOverlap) {
    for (const double rate : {0.5, 4.0, ModelKnobs::kMaxStepRate}) {
        SCOPED_TRACE(rate);
        ModelKnobs knobs;
        knobs.stepRate = rate;
        knobs.minForce = 0.4f;
        knobs.maxForce = 0.5f;
        const SteppingPattern player(knobs);
        const milliseconds minute{60'000};
        const std::vector<PlayedStep> steps = player.stepsStarting(0, minute.count());
        // The count may differ from rate * 60 by up to 30.3: at 4 steps a second, 240 plus or
        // minus 30.3.
        EXPECT_NEAR(static_cast<double>(steps.size()), rate * 60, 30 * 1.01) << "whole passes";
        std::map<Arrow, milliseconds> freeFrom;
        for (const PlayedStep& step : steps) {
            // Each arrow's step starts no earlier than its previous one ends; an arrow not yet
            // seen is free from 0.
            EXPECT_GE(step.start, freeFrom[step.arrow]) << static_cast<int>(step.arrow);
            freeFrom[step.arrow] = step.start + step.duration;
            // Steps under 0.25 force are exempt from the 0.4..0.5 range set by the knobs.
            if (step.peakForce >= 0.25f) {
                EXPECT_GE(step.peakForce, 0.4f);
                EXPECT_LE(step.peakForce, 0.5f);
            }
            // Position plus roll stays within plus or minus 0.9.
            EXPECT_LE(std::abs(step.position + step.roll), 0.9f);
        }
        // What a reading sees is what was played.
        StepList near;
        // stepsOn must find the same up steps as those that start from 2 s before the minute and
        // end after it; the 3001 end lets starts up to minute + 3000 count.
        player.stepsOn(Arrow::up, minute.count(), minute.count() + 3000, near);
        const auto played = player.stepsStarting(minute.count() - 2000, minute.count() + 3001);
        const auto upSteps = std::count_if(played.begin(), played.end(), [&](const PlayedStep& s) {
            return s.arrow == Arrow::up && s.endMs() > minute.count();
        });
        EXPECT_EQ(near.size(), upSteps);
    }

    ModelKnobs nobody;
    // A step rate of 0 plays no step in an hour and keeps the force near 0.
    nobody.stepRate = 0;
    const PadModel alone(nobody);
    EXPECT_TRUE(alone.stepsBetween(milliseconds(0), milliseconds(3'600'000)).empty());
    for (milliseconds t{0}; t < milliseconds(10'000); t += milliseconds(7))
        ASSERT_LT(alone.reading(Arrow::left, defaultCurve(), t).force, 0.01f) << t.count();
}

TEST(SteppingPattern, TheSameInstantGivesTheSameReading) {
    const PadModel model;
    // A fresh model has to agree, so a reading depends only on the instant and not on earlier
    // calls.
    for (milliseconds t : {milliseconds(0), milliseconds(777), milliseconds(123'456)})
        EXPECT_EQ(model.reading(Arrow::up, defaultCurve(), t),
                  PadModel().reading(Arrow::up, defaultCurve(), t));
}

TEST(PowerFigures, DriftWithinPlausibleBounds) {
    std::map<int, std::pair<int, int>> seen; // figure -> min, max
    for (milliseconds t{0}; t < milliseconds(600'000); t += milliseconds(1000)) {
        const auto f = powerFigures(t);
        for (int i = 0; i < 9; ++i) {
            // Each figure's range starts at 65535 and 0, so its first value sets both ends.
            auto& [lo, hi] = seen.try_emplace(i, 65535, 0).first->second;
            lo = std::min<int>(lo, f[static_cast<std::size_t>(i)]);
            hi = std::max<int>(hi, f[static_cast<std::size_t>(i)]);
        }
        // E.g. 5000 and 200 give 1000, within 1.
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
