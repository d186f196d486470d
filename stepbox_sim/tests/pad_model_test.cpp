/*
 * Checks the pad model by sampling its readings one millisecond at a time and comparing them with
 * the loads, faults, ringing, noise, drift and seeds the tests set up. figuresOver turns one
 * arrow's readings over a window into means, spreads and rest shares. expectPressedAsReplayed runs
 * a hysteresis trigger forwards from time zero over the model's own force and position. Models
 * come from step scripts and knobs through the support helpers. Readings are asked for at
 * arbitrary instants and in any order, so every test treats the model as a function of time, not
 * as a stream that has to be advanced.
 */
#include "model_test_support.h"
#include "pad_test_support.h"
#include "sim/pad_model.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace vantrelle::sim;
using namespace vantrelle::sim::testing;
using std::chrono::milliseconds;

namespace {

// What one arrow showed over a stretch of ticks.
struct WindowFigures {
    // Means of the raw counts per tick over the window.
    double meanLeft = 0, meanRight = 0;
    double spreadLeft = 0, spreadRight = 0; // standard deviations
    double meanForce = 0, meanPosition = 0;
    // Fraction of ticks with pressed set, from 0 to 1.
    double pressedShare = 0;
    // Ticks whose left reading sat within 15 counts of `leftRest`, and the longest run.
    double leftAtRestShare = 0;
    // In ticks, which are milliseconds because figuresOver samples every millisecond.
    int longestLeftAtRest = 0;
};

// Samples each millisecond t in [from, to) and returns per-tick averages. to must exceed from, or
// n is zero or negative and every mean divides by it. When no leftRest is given it stays at -100,
// so a left count counts as resting only within 15 of that value.
WindowFigures figuresOver(const PadModel& model, Arrow arrow, std::int64_t from, std::int64_t to,
                          double leftRest = -100) {
    // Sums and sums of squares; the squares are taken after converting to double.
    double left = 0, right = 0, left2 = 0, right2 = 0, force = 0, position = 0;
    int pressed = 0, atRest = 0, run = 0;
    WindowFigures f;
    for (std::int64_t t = from; t < to; ++t) {
        const ArrowReading r = readingAt(model, arrow, t);
        left += r.leftSensor;
        right += r.rightSensor;
        left2 += double(r.leftSensor) * r.leftSensor;
        right2 += double(r.rightSensor) * r.rightSensor;
        force += r.force;
        position += r.position;
        pressed += r.pressed;
        // run counts the current unbroken stretch of resting ticks and drops to zero at the first
        // tick outside the 15-count band, so longestLeftAtRest keeps the longest such stretch.
        const bool rests = std::abs(r.leftSensor - leftRest) <= 15;
        atRest += rests;
        run = rests ? run + 1 : 0;
        f.longestLeftAtRest = std::max(f.longestLeftAtRest, run);
    }
    const auto n = static_cast<double>(to - from);
    f.meanLeft = left / n;
    f.meanRight = right / n;
    // Exact for readings that never change.
    f.spreadLeft = std::sqrt(std::max(0.0, (left2 * n - left * left) / (n * n)));
    f.spreadRight = std::sqrt(std::max(0.0, (right2 * n - right * right) / (n * n)));
    f.meanForce = force / n;
    f.meanPosition = position / n;
    // Booleans add up as 0 or 1, so this is the fraction of ticks pressed.
    f.pressedShare = pressed / n;
    f.leftAtRestShare = atRest / n;
    return f;
}

// A 1 kHz trigger run forwards from power-on over the pad's own force and position: what
// `pressed` must be at every tick, however the model works it out.
void expectPressedAsReplayed(const PadModel& model, Arrow arrow, const ThresholdCurve& curve,
                             std::int64_t until) {
    // Starts released at time zero and visits every millisecond up to until, because inside the
    // band the state depends on the whole history and not on the current instant alone.
    bool pressed = false;
    int presses = 0;
    for (std::int64_t t = 0; t < until; ++t) {
        const ArrowReading r = readingAt(model, arrow, t, curve);
        const float threshold = curve.thresholdAt(r.position);
        // A press needs force above the threshold at this position plus topHysteresis, and a
        // release needs force below it minus bottomHysteresis. Between the two the state carries
        // over. Example with threshold 0.5 and both margins 0.05: a force of 0.52 leaves a
        // released trigger released and a pressed one pressed.
        if (!pressed && r.force > threshold + curve.topHysteresis)
            pressed = true, ++presses;
        else if (pressed && r.force < threshold - curve.bottomHysteresis)
            pressed = false;
        // ASSERT stops at the first mismatch, so only the earliest tick where model and replay
        // part is reported.
        ASSERT_EQ(r.pressed, pressed)
            << "at " << t << " ms, force " << r.force << " position " << r.position;
    }
    // Without at least one press, agreeing on a state that is always false would prove nothing.
    EXPECT_GE(presses, 1);
}

} // namespace

TEST(PadModel, AStepsLoadIsSharedByWhereTheFootStands) {
    for (const float position : {-1.0f, -0.5f, 0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(position);
        const QByteArray script =
            QStringLiteral("hold left at %1 force 0.8 for 1s").arg(position).toLatin1();
        const PadModel model = scriptedModel(script.constData());
        // 500 ms falls inside the one-second hold.
        const ArrowReading r = readingAt(model, Arrow::left, 500);
        const SensorCalibration left = model.sensor(Arrow::left, Side::left);
        const SensorCalibration right = model.sensor(Arrow::left, Side::right);
        EXPECT_NEAR(r.leftSensor, left.baseline + left.gain * 0.8 * (1 - position) / 2, 1.0);
        EXPECT_NEAR(r.rightSensor, right.baseline + right.gain * 0.8 * (1 + position) / 2, 1.0);
    }
}

TEST(PadModel, ForceAndPositionAreWorkedOutFromTheTwoReadings) {
    // Noise and drift stay at their defaults. Vibration is off so that only the arrow's own load
    // shows.
    ModelKnobs knobs; // with its noise and drift
    knobs.vibration = 0;
    const struct {
        float position, force;
    } steps[] = {{-0.9f, 0.5f}, {-0.3f, 0.95f}, {0.0f, 0.7f}, {0.45f, 0.3f}, {0.8f, 0.65f}};
    for (const auto& s : steps) {
        SCOPED_TRACE(QStringLiteral("at %1 force %2").arg(s.position).arg(s.force).toStdString());
        const QByteArray script = QStringLiteral("idle 1s\nhold down at %1 force %2 for 2s")
                                      .arg(s.position)
                                      .arg(s.force)
                                      .toLatin1();
        const PadModel model = scriptedModel(script.constData(), knobs);
        // All three instants lie inside the hold from 1 s to 3 s.
        for (const std::int64_t t : {1500, 2200, 2900}) {
            const ArrowReading r = readingAt(model, Arrow::down, t);
            // Each sensor's gain is within 3 % of the one the firmware divides by.
            EXPECT_NEAR(r.force, s.force, 0.035 * s.force + 0.005) << t;
            EXPECT_NEAR(r.position, s.position, 0.05) << t;
            // As the firmware has it: factory baselines off, factory gain divided out.
            const SensorCalibration left = PadModel::factoryCalibration(Side::left);
            const SensorCalibration right = PadModel::factoryCalibration(Side::right);
            // The model's force must be exactly the sum of the two normalised loads, and its
            // position their difference over that sum. Example: l = 0.25 and rr = 0.45 give force
            // 0.7 and position 0.2/0.7 ≈ 0.286.
            const float l = (r.leftSensor - left.baseline) / left.gain;
            const float rr = (r.rightSensor - right.baseline) / right.gain;
            EXPECT_FLOAT_EQ(r.force, l + rr);
            EXPECT_NEAR(r.position, (rr - l) / (rr + l), 1e-6);
        }
        // Nobody on it: no position to speak of.
        const ArrowReading idle = readingAt(model, Arrow::down, 500);
        // At 500 ms only the idle is playing. Below kNoLoad the position must read exactly 0
        // instead of a ratio of two near-zero loads.
        EXPECT_LT(idle.force, PadModel::kNoLoad);
        EXPECT_EQ(idle.position, 0.0f);
    }
}

// The step starts at 1000 ms. Force rises to full by 45 ms, stays flat to about 120 ms and is back
// to zero by 200 ms, each within 0.03. The rising 0.39 is not pressed, yet the falling 0.4 still
// is: the press and release edges differ.
TEST(PadModel, AStepRisesHoldsAndFallsWithinItsTime) {
    const PadModel model = scriptedModel("idle 1s\nstep up at 0 force 0.8");
    const struct {
        std::int64_t sinceStart;
        float force;
        bool pressed;
    } expected[] = {
        {0, 0.0f, false},  {22, 0.39f, false}, {45, 0.8f, true},   {100, 0.8f, true},
        {120, 0.8f, true}, {160, 0.4f, true},  {200, 0.0f, false}, {500, 0.0f, false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.sinceStart);
        const ArrowReading r = readingAt(model, Arrow::up, 1000 + e.sinceStart);
        EXPECT_NEAR(r.force, e.force, 0.03);
        EXPECT_EQ(r.pressed, e.pressed);
    }
}

// Each case applies one fault spec to the same hold and checks the figures against a healthy run
// with the same seed.
TEST(PadModel, EachSensorFaultShowsAsOnARealPad) {
    // Up is stepped on left of its middle (three quarters of the load on its left sensor)
    // from 1 s to 6 s; the windows look before, during and after.
    const char* const script = "idle 1s\nhold up at -0.5 force 0.8 for 5s";
    struct Look {
        WindowFigures before, during, after;
    };
    ModelKnobs knobs; // noise and drift as they come
    knobs.vibration = 0;
    // Builds a fresh model for each knob set and summarises three one-second windows: before the
    // hold, a second into it, and a second after it ends.
    const auto look = [&](const ModelKnobs& k, double leftRest) {
        const PadModel model = scriptedModel(script, k);
        return Look{figuresOver(model, Arrow::up, 0, 1000, leftRest),
                    figuresOver(model, Arrow::up, 2000, 3000, leftRest),
                    figuresOver(model, Arrow::up, 7000, 8000, leftRest)};
    };
    // A first pass with leftRest 0 only measures the healthy left count at rest. That count is
    // then the rest reference for every case.
    const double leftRest = look(knobs, 0).before.meanLeft;
    const Look healthy = look(knobs, leftRest);
    ASSERT_NEAR(healthy.during.meanForce, 0.8, 0.03);
    ASSERT_NEAR(healthy.during.meanPosition, -0.5, 0.05);
    // A healthy pad is released after the hold; the stuck case below is checked against this.
    ASSERT_EQ(healthy.after.pressedShare, 0);

    const struct {
        const char* fault;
        std::function<void(const Look&)> check;
    } cases[] = {
        {"up.left=dead",
         [&](const Look& l) {
             EXPECT_NEAR(l.during.meanLeft, leftRest, 2) << "no load reaches it";
             // The right sensor carries (1 + (−0.5))/2 = a quarter of 0.8, which is 0.2.
             EXPECT_NEAR(l.during.meanForce, 0.2, 0.02) << "only the right quarter is felt";
             EXPECT_GT(l.during.meanPosition, 0.95) << "as if the foot stood at the right end";
         }},
        {"up.right=dead",
         [&](const Look& l) {
             // The left carries three quarters of 0.8, which is 0.6. With nothing on the right,
             // the position ratio goes to −1.
             EXPECT_NEAR(l.during.meanForce, 0.6, 0.03);
             EXPECT_LT(l.during.meanPosition, -0.95);
         }},
        {"up.left=stuck:2100",
         [&](const Look& l) {
             for (const WindowFigures* w : {&l.before, &l.during, &l.after}) {
                 // A stuck sensor gives the same count at every tick, so in all three windows its
                 // mean is exact and its spread is zero.
                 EXPECT_EQ(w->meanLeft, 2100);
                 EXPECT_EQ(w->spreadLeft, 0);
             }
             EXPECT_NEAR(l.before.meanForce, (2100 - 48) / 3900.0, 0.01) << "a phantom load";
             EXPECT_NEAR(l.before.meanPosition, -1, 0.02) << "at the left end";
             // Inside the curve's band at the left end: the pad stays as the step left it.
             EXPECT_EQ(l.before.pressedShare, 0);
             // Once the step has pushed the force over the band, the phantom load alone keeps the
             // pad pressed for the whole window after the hold.
             EXPECT_EQ(l.after.pressedShare, 1);
         }},
        {"up.right=noisy:10",
         [&](const Look& l) {
             // The factor 10 scales the knob's noise on the right sensor alone: its spread comes
             // out near ten times knobs.noise, while the untouched left matches the healthy pad.
             EXPECT_NEAR(l.before.spreadRight, 10 * knobs.noise, 3 * knobs.noise);
             EXPECT_NEAR(l.before.spreadLeft, healthy.before.spreadLeft, 0.01);
             EXPECT_LT(healthy.before.spreadRight, 1.5 * knobs.noise);
         }},
        {"up.left=drifting:36000",
         [&](const Look& l) {
             // Ten counts a second, from power-on: 7 s between the middles of the windows.
             EXPECT_NEAR(l.after.meanLeft - l.before.meanLeft, 70, 2);
             // 36000 counts an hour is 10 a second. The healthy left moves less than a count over
             // the same 7 s, so the 70 comes from the fault.
             EXPECT_NEAR(healthy.after.meanLeft - healthy.before.meanLeft, 0, 1);
         }},
        {"up.left=intermittent",
         [&](const Look& l) {
             // Under load the left falls back to its rest on 5 % to 35 % of ticks, in stretches
             // shorter than 150 ms. A healthy left never rests under load.
             EXPECT_GT(l.during.leftAtRestShare, 0.05) << "contact comes and goes";
             EXPECT_LT(l.during.leftAtRestShare, 0.35);
             EXPECT_LT(l.during.longestLeftAtRest, 150) << "in short spells";
             EXPECT_EQ(healthy.during.leftAtRestShare, 0);
             // Before the hold no load reaches the sensor, so a broken contact reads the same as a
             // closed one.
             EXPECT_NEAR(l.before.meanLeft, healthy.before.meanLeft, 0.01) << "unloaded, as ever";
         }},
        {"up.left=weak:0.5",
         [&](const Look& l) {
             // Half gain on the left: left 0.6/2 = 0.3, right 0.2, force 0.5, and position (0.2 −
             // 0.3)/0.5 = −0.2.
             EXPECT_NEAR(l.during.meanLeft - leftRest, (healthy.during.meanLeft - leftRest) / 2, 2)
                 << "half its load";
             EXPECT_NEAR(l.during.meanForce, 0.8 * (0.75 / 2 + 0.25), 0.02);
             EXPECT_NEAR(l.during.meanPosition, -0.2, 0.05) << "the foot seen nearer the middle";
             EXPECT_NEAR(l.before.meanLeft, healthy.before.meanLeft, 0.01);
         }},
        {"up=swapped",
         [&](const Look& l) {
             // The two channels trade places exactly, so the means match bit for bit. The position
             // flips from −0.5 to 0.5 and the total is unchanged.
             EXPECT_EQ(l.during.meanLeft, healthy.during.meanRight);
             EXPECT_EQ(l.during.meanRight, healthy.during.meanLeft);
             EXPECT_NEAR(l.during.meanPosition, 0.5, 0.05) << "the foot seen on the other side";
             EXPECT_NEAR(l.during.meanForce, healthy.during.meanForce, 1e-6);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // withFault records a failure if the spec is refused, then the case's checks run on the
        // resulting model.
        c.check(look(withFault(knobs, c.fault), leftRest));
    }
}

// Each case steps on left at 0.5. Up and down are its neighbours and must ring; right must stay
// still. Vibration 0 covers the case where nothing rings.
TEST(PadModel, AStepRingsOnItsNeighboursAndDiesDown) {
    const struct { float vibration, force; } cases[] = {{0.1f, 0.8f}, {0.25f, 0.4f}, {0.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vibration);
        ModelKnobs knobs = quietKnobs();
        knobs.vibration = c.vibration;
        const QByteArray script =
            QStringLiteral("idle 1s\nstep left at 0.5 force %1").arg(c.force).toLatin1();
        const PadModel model = scriptedModel(script.constData(), knobs);
        // Largest force on arrow over [1000 + from, 1000 + to), checking on every tick that the
        // shaking never presses it.
        const auto peak = [&](Arrow arrow, std::int64_t from, std::int64_t to) {
            float most = 0;
            for (std::int64_t t = 1000 + from; t < 1000 + to; ++t) {
                const ArrowReading r = readingAt(model, arrow, t);
                EXPECT_FALSE(r.pressed) << t;
                most = std::max(most, r.force);
            }
            return most;
        };
        // The force at 500 ms, before the step, is the resting level the peaks are measured from.
        const auto restOf = [&](Arrow arrow) { return readingAt(model, arrow, 500).force; };
        for (Arrow neighbour : {Arrow::up, Arrow::down}) {
            SCOPED_TRACE(static_cast<int>(neighbour));
            const float rest = restOf(neighbour);
            const float first = peak(neighbour, 0, 40) - rest;
            // The first swing is vibration times step force: 0.1·0.8 = 0.08 and 0.25·0.4 = 0.1.
            // The tolerance is 4 % plus a small floor that also covers zero.
            EXPECT_NEAR(first, c.vibration * c.force, 0.04 * c.vibration * c.force + 0.001);
            if (c.vibration > 0) {
                // Between 100 and 140 ms the swing must be under 15 % of the first.
                EXPECT_LT(peak(neighbour, 100, 140) - rest, 0.15 * first) << "dies down";
                // Ten milliseconds in, the neighbour's position stays near the middle even though
                // the foot stood at 0.5.
                EXPECT_NEAR(readingAt(model, neighbour, 1010).position, 0, 0.1)
                    << "the whole panel shakes";
            }
            // From kRingMs on, nothing above rest may remain. kRingMs has to be under 1000 for
            // this window to hold any ticks.
            EXPECT_LT(peak(neighbour, PadModel::kRingMs, 1000) - rest, 0.001) << "and is gone";
        }
        EXPECT_LT(peak(Arrow::right, 0, 1000) - restOf(Arrow::right), 0.001)
            << "the far panel is still";
    }
}

TEST(PadModel, NoiseAndDriftFollowTheKnobs) {
    ModelKnobs knobs;
    knobs.stepRate = 0;
    knobs.noise = 3;
    knobs.driftPerHour = 600;
    // Noise 3 must show as a spread of 3 ± 0.4 on every sensor in the first two seconds.
    const PadModel model(knobs);
    double largestDrift = 0;
    for (Arrow arrow : kArrows) {
        const WindowFigures start = figuresOver(model, arrow, 0, 2000);
        // Two-second windows an hour apart. Every sensor moves by at most driftPerHour plus one
        // count, and at least one moves by more than 150, so drift is neither absent nor spread
        // evenly across sensors.
        const WindowFigures hourLater = figuresOver(model, arrow, 3'600'000, 3'602'000);
        for (const double spread : {start.spreadLeft, start.spreadRight})
            EXPECT_NEAR(spread, 3, 0.4);
        for (const double drift :
             {hourLater.meanLeft - start.meanLeft, hourLater.meanRight - start.meanRight}) {
            EXPECT_LE(std::abs(drift), 600 + 1);
            largestDrift = std::max(largestDrift, std::abs(drift));
        }
    }
    EXPECT_GT(largestDrift, 150) << "each sensor drifts its own way and pace";
}

TEST(PadModel, ASeedGivesTheSamePadWhateverIsAskedFirst) {
    ModelKnobs seven;
    seven.seed = 7;
    const PadModel a(seven), b(seven);
    // b is queried in the reverse order of a, and 61 000 appears twice. Equal results show that a
    // reading depends only on the seed and the instant, not on what was asked before.
    const std::int64_t instants[] = {0, 1, 2500, 61'000, 3'600'007, 61'000, 2499};
    std::vector<ArrowReading> forwards;
    for (const std::int64_t t : instants)
        forwards.push_back(readingAt(a, Arrow::right, t));
    for (int i = static_cast<int>(std::size(instants)) - 1; i >= 0; --i)
        EXPECT_EQ(readingAt(b, Arrow::right, instants[i]), forwards[static_cast<std::size_t>(i)])
            << instants[i];
    EXPECT_EQ(a.stepsBetween(milliseconds(0), milliseconds(60'000)),
              b.stepsBetween(milliseconds(0), milliseconds(60'000)));

    ModelKnobs eight = seven;
    eight.seed = 8;
    const PadModel c(eight);
    // Seed 8 must change the sensor calibration as well as the steps drawn.
    EXPECT_NE(c.sensor(Arrow::right, Side::left), a.sensor(Arrow::right, Side::left));
    EXPECT_NE(c.stepsBetween(milliseconds(0), milliseconds(60'000)),
              a.stepsBetween(milliseconds(0), milliseconds(60'000)));
    // The same knobs but the noise: the same pad, gains and all.
    ModelKnobs louder = seven;
    louder.noise = 9;
    // The noise level plays no part in drawing the calibration.
    EXPECT_EQ(PadModel(louder).sensor(Arrow::up, Side::right), a.sensor(Arrow::up, Side::right));
}

// Each case pairs a model with a curve and replays a trigger over 12 s. The cases aim at force
// sitting inside the hysteresis band, where pressed depends on history.
TEST(PadModel, PressedIsWhatATriggerRunFromPowerOnMakesOfTheReadings) {
    // A curve whose threshold changes with position, so the replay has to look up the threshold at
    // each tick's own position.
    const ThresholdCurve sloped{0.1f, 0.06f, {{-1.0f, 0.25f}, {0.0f, 0.5f}, {1.0f, 0.3f}}};
    ModelKnobs noisy = quietKnobs();
    noisy.noise = 60; // the force wanders across the whole band and out of it
    ModelKnobs shaky;
    shaky.vibration = 0.3f; // the neighbours' steps shake the force out of the band
    const struct {
        const char* what;
        PadModel model;
        Arrow arrow;
        ThresholdCurve curve;
    } cases[] = {
        {"the dancing player", PadModel(), Arrow::up, defaultCurve()},
        {"the dancing player, sloped curve", PadModel(), Arrow::right, sloped},
        {"a hold at the edge of the band", scriptedModel("hold up at 0 force 0.41 for 10s", noisy),
         Arrow::up, defaultCurve()},
        {"a stuck sensor inside the band",
         PadModel(withFault(ModelKnobs{}, "up.left=stuck:1998"),
                  scriptOf("idle 2s\nstep up at 1 force 0.3")),
         Arrow::up, defaultCurve()},
        {"a foot held inside the band after a step",
         scriptedModel("idle 1s\nstep up force 0.9\nhold up at 0.2 force 0.4 for 10s",
                       ModelKnobs{}),
         Arrow::up, defaultCurve()},
        {"a stuck sensor inside the band on a shaking pad",
         PadModel(withFault(shaky, "up.left=stuck:1998")), Arrow::up, defaultCurve()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPressedAsReplayed(c.model, c.arrow, c.curve, 12'000);
    }
}

TEST(PadModel, APressLastsAsLongAsTheForceStaysInsideTheBand) {
    // A stuck left sensor puts a phantom half load at the left end, inside the band of the
    // factory curve there (0.45 to 0.55); one step pushes it over, and nothing ever pulls
    // it below again.
    const ModelKnobs stuck = withFault(ModelKnobs{}, "up.left=stuck:1998");
    const PadModel stepped(stuck, scriptOf("idle 2s\nstep up at 1 force 0.3"));
    const PadModel untouched(stuck, scriptOf("idle 2s"));
    for (const std::int64_t t : {1000, 2500, 60'000, 3'600'000, 5 * 3'600'000 + 17}) {
        SCOPED_TRACE(t);
        // 5 h plus 17 ms checks that the press still holds when such a distant instant is asked
        // for directly.
        EXPECT_EQ(readingAt(stepped, Arrow::up, t).pressed, t > 2000);
        EXPECT_FALSE(readingAt(untouched, Arrow::up, t).pressed);
    }
}
