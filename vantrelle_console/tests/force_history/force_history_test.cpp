/*
 * Checks the force history model and the strip widget that draws it. The model finds the curve's
 * force at a position by straight lines between its points, stores each reading with press and
 * release thresholds taken from the curve passed with it, keeps about ten seconds, and follows the
 * peak of the latest pressed run. The strip takes readings through addReading, paints only the
 * slice a new reading adds, and while paused by Space keeps collecting readings but shows the
 * picture from the moment it paused. restart drops everything and unpauses.
 */
#include "console/device/stepbox/elements/force_history_strip.h"
#include "console/device/stepbox/models/force_history.h"
#include "render_check.h"
#include "run_task.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using vantrelle::console::testing::near;
using vantrelle::console::testing::PaintLog;
using vantrelle::console::testing::render;
using vantrelle::devices::ArrowState;
using vantrelle::devices::ArrowThresholdCurve;
using vantrelle::testing::spinUntil;

namespace {

// Points are (position, force): 0.5 at -1, 0.25 flat from -0.5 to 0.5, and 0.75 at 1. By the
// thresholds the tests expect, release sits 0.125 below the curve and press 0.0625 above it.
const ArrowThresholdCurve kCurve{
    0.125, 0.0625, {{-1, 0.5}, {-0.5, 0.25}, {0.5, 0.25}, {1, 0.75}}};

// Builds a reading with only force, pressed and position set; every other ArrowState field keeps
// its default.
ArrowState reading(double force, bool pressed = false, double position = 0) {
    ArrowState state;
    state.force = force;
    state.pressed = pressed;
    state.position = position;
    return state;
}

} // namespace

// -0.75 is halfway from (-1, 0.5) to (-0.5, 0.25), giving 0.375, and 0.75 is halfway from (0.5,
// 0.25) to (1, 0.75), giving 0.5. Positions past either end take the end point's force, and a
// curve with no points gives no value.
TEST(ForceHistory, TheCurveIsStraightBetweenItsPointsAndLevelBeyondThem) {
    const struct {
        double position;
        double force;
    } cases[] = {{-1.5, 0.5}, {-1, 0.5}, {-0.75, 0.375}, {0, 0.25}, {0.75, 0.5}, {1, 0.75}, {2, 0.75}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(*curveForceAt(kCurve, c.position), c.force) << c.position;
    EXPECT_FALSE(curveForceAt(ArrowThresholdCurve{0.1, 0.1, {}}, 0));
    // Two points at one position: the later one holds from there on.
    const ArrowThresholdCurve step{0, 0, {{-1, 0.25}, {0, 0.25}, {0, 0.75}, {1, 0.75}}};
    // At exactly 0 the first of the two equal points still counts (0.25), and any position past it
    // takes the second (0.75).
    EXPECT_DOUBLE_EQ(*curveForceAt(step, 0), 0.25);
    EXPECT_DOUBLE_EQ(*curveForceAt(step, 0.001), 0.75);
}

// The curve is passed with each reading, so readings in one history can carry different curves, or
// none. For example, at -0.75 the curve gives 0.375, so press is 0.4375 and release is 0.25.
TEST(ForceHistory, EachReadingIsJudgedAtItsPositionAgainstTheCurveOfItsMoment) {
    ForceHistory history;
    history.add(0, reading(0.3, false, 0), &kCurve);
    history.add(100, reading(0.3, false, -0.75), &kCurve);
    history.add(200, reading(0.3, false, 1), &kCurve);
    // Without a curve, the sample keeps both thresholds empty.
    history.add(300, reading(0.3, false, 0), nullptr);
    // A hysteresis that reaches past either end of the force range stops there.
    const ArrowThresholdCurve wide{0.5, 0.5, {{-1, 0.75}, {1, 0.25}}};
    // wide stands at 0.75 at -1: 0.75 + 0.5 = 1.25 is clamped to 1.0, and 0.75 - 0.5 = 0.25 needs
    // no clamping.
    history.add(400, reading(0.3, false, -1), &wide);
    const auto& samples = history.samples();
    ASSERT_EQ(samples.size(), 5u);
    const struct {
        std::optional<double> press, release;
    } expected[] = {{0.25 + 0.0625, 0.25 - 0.125},
                    {0.375 + 0.0625, 0.375 - 0.125},
                    {0.75 + 0.0625, 0.75 - 0.125},
                    {std::nullopt, std::nullopt},
                    {1.0, 0.25}};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].pressThreshold, expected[i].press) << i;
        EXPECT_EQ(samples[i].releaseThreshold, expected[i].release) << i;
    }
}

// 151 readings, one every 100 ms from 0 to 15,000. The oldest kept is at 15,000 - 10,000 = 5,000
// and the next is 5,100, so exactly one reading at the window's edge survives.
TEST(ForceHistory, KeepsTenSecondsAndTheReadingThatCarriesTheLineToTheEdge) {
    ForceHistory history;
    for (qint64 at = 0; at <= 15'000; at += 100)
        history.add(at, reading(0.1), nullptr);
    const auto& samples = history.samples();
    EXPECT_EQ(samples.back().at, 15'000);
    EXPECT_EQ(samples.front().at, 5'000);
    EXPECT_EQ(samples[1].at, 5'100);
    // A clock that goes back starts again rather than folding the line.
    history.add(1'000, reading(0.2), nullptr);
    EXPECT_EQ(history.samples().size(), 1u);
}

// Traced through the table: there is no peak before the first press, the peak rises while the
// pressed run rises (0.5, 0.8), holds at 0.8 through the drop to 0.6 and after release, and a new
// pressed run replaces it with its own values (0.4, 0.7) even though they are lower.
TEST(ForceHistory, ThePeakOfTheLastStepIsTheHighestForceOfTheLatestPressedRun) {
    const struct {
        double force;
        bool pressed;
        std::optional<double> peak;
    } readings[] = {
        {0.1, false, std::nullopt}, {0.5, true, 0.5},  {0.8, true, 0.8}, {0.6, true, 0.8},
        {0.2, false, 0.8},          {0.1, false, 0.8}, {0.4, true, 0.4}, {0.7, true, 0.7},
        {0.3, false, 0.7},
    };
    ForceHistory history;
    qint64 at = 0;
    for (const auto& r : readings) {
        // Times run 100, 200, … 900. The time is bumped before use, so the failure message shows
        // this reading's time.
        history.add(at += 100, reading(r.force, r.pressed), nullptr);
        EXPECT_EQ(history.lastStepPeak(), r.peak) << at;
    }
    // clear drops both the samples and the peak.
    history.clear();
    EXPECT_FALSE(history.lastStepPeak());
    EXPECT_TRUE(history.isEmpty());
}

class ForceHistoryStripTest : public ::testing::Test {
protected:
    // The strip must be exposed before the tests read its visible region or count its paints.
    void SetUp() override {
        vantrelle::console::testing::applyDarkTheme();
        strip.resize(640, 160);
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }
    // Readings every 100 ms from the `first`th on, a step pressed from the 20th to the 39th
    // rising 0.005 a reading.
    void feed(int count, int first = 0) {
        // Readings 20 to 39 are pressed, with force 0.5 + i × 0.005, so 0.6 at the 20th and 0.695
        // at the 39th. Every other reading is unpressed at 0.05. All are judged against kCurve at
        // position 0.
        for (int i = first; i < first + count; ++i) {
            const bool pressed = i >= 20 && i < 40;
            strip.addReading(reading(pressed ? 0.5 + i * 0.005 : 0.05, pressed), &kCurve, at(i));
        }
        // next is the first index not yet fed, so the next feed or addReading carries on the same
        // timeline.
        next = first + count;
    }
    // Readings are 100 ms apart, starting from 1,000,000 ms.
    static qint64 at(int i) { return 1'000'000 + i * 100; }
    // Force 1 maps to the plot's top row and 0 to its bottom row. For example, with a plot 100
    // high, 0.25 lands 74.25 rows down, truncated to 74.
    int yAt(double force) const {
        const QRect plot = strip.plotRect();
        return int(plot.top() + (plot.height() - 1) * (1.0 - force));
    }

    ForceHistoryStrip strip;
    int next = 0;
};

TEST_F(ForceHistoryStripTest, DrawsTheForceItsThresholdsAndThePressedMoments) {
    // With 60 readings, the last 20 (40 to 59) are unpressed at 0.05, so the right edge shows the
    // low force.
    feed(60);
    const QImage image = render(&strip, QStringLiteral("force-history"));
    const QRect plot = strip.plotRect();
    // The latest readings: a force of 0.05 at the right edge, in white.
    const int x = plot.right() - 3;
    // Scans rows from..to of the column 3 px inside the plot's right edge and reports whether any
    // pixel passes test. The ±2 px band allows for line width and rounding.
    const auto column = [&](int from, int to, auto test) {
        for (int y = from; y <= to; ++y)
            if (test(image.pixelColor(x, y)))
                return true;
        return false;
    };
    const auto white = [](const QColor& c) { return c.lightness() > 200; };
    EXPECT_TRUE(column(yAt(0.05) - 2, yAt(0.05) + 2, white));
    // At position 0 the curve stands at 0.25: press above it, release below it.
    const auto reddish = [](const QColor& c) { return c.red() > 150 && c.green() < 120; };
    const auto pressLine = [](const QColor& c) { return c.green() > 150 && c.red() > 50; };
    // At position 0 the release line lies at 0.125 and the press line at 0.3125.
    EXPECT_TRUE(column(yAt(0.25 - 0.125) - 2, yAt(0.25 - 0.125) + 2, reddish));
    EXPECT_TRUE(column(yAt(0.25 + 0.0625) - 2, yAt(0.25 + 0.0625) + 2, pressLine));

    // The pressed step (readings 20 to 39) has the bar along the bottom; the rest not.
    const int pressedX = strip.xAt(at(30));
    const int releasedX = strip.xAt(at(50));
    const int barY = plot.bottom() - 1;
    EXPECT_TRUE(near(image.pixelColor(pressedX, barY), QColor(0x51, 0xDF, 0x3A), 60))
        << image.pixelColor(pressedX, barY).name().toStdString();
    EXPECT_FALSE(image.pixelColor(releasedX, barY).green() > 150);
}

TEST_F(ForceHistoryStripTest, ANewReadingScrollsThePictureAndPaintsOnlyTheSliceItAdds) {
    feed(50);
    ASSERT_TRUE(spinUntil([&] { return !strip.visibleRegion().isEmpty(); }));
    QCoreApplication::processEvents();
    const QImage before = render(&strip, QStringLiteral("force-history-before"));
    PaintLog paints(&strip);

    // Adds the 51st reading.
    strip.addReading(reading(0.05), &kCurve, at(next));
    ASSERT_TRUE(spinUntil([&] { return !paints.regions.empty(); }, 2s));
    QCoreApplication::processEvents();
    const QRect plot = strip.plotRect();
    // One reading of 100 ms is 1% of the plot's width. The shift is the difference of the
    // whole-pixel offsets after 50 and 49 readings, and 1e-9 keeps a product that should be a
    // whole number from flooring one lower. For example, a plot 600 wide gives 300 - 294 = 6.
    const int shift = int(std::floor(plot.width() * 0.01 * 50 + 1e-9)) -
                      int(std::floor(plot.width() * 0.01 * 49 + 1e-9));
    QRegion painted;
    for (const QRegion& region : paints.regions)
        painted += region;
    // Only the new slice at the right edge, plus a few pixels where it joins the old line, may be
    // repainted.
    EXPECT_LE(painted.boundingRect().width(), shift + 8) << "the new slice and its join";
    EXPECT_EQ(painted.boundingRect().right(), plot.right());

    // What was there moved left by the same amount: the picture is the one a full paint
    // of the same readings gives.
    const QImage after = render(&strip, QStringLiteral("force-history-after"));
    const int y = yAt(0.5);
    // Every sampled pixel must equal the one shift px to its right before. The 40 px margins avoid
    // the edges, where a column enters or leaves the picture.
    for (int x = plot.left() + 40; x < plot.right() - 40; x += 7)
        EXPECT_EQ(after.pixel(x, y), before.pixel(x + shift, y)) << x;
}

TEST_F(ForceHistoryStripTest, SpaceHoldsThePictureStillWhileReadingsGoOnBeingKept) {
    // Readings 0 to 29, so the step has run from 20 to 29 and its peak is reading 29's force.
    feed(30); // in the middle of the step
    strip.setFocus();
    QSignalSpy paused(&strip, &ForceHistoryStrip::pausedChanged);
    QTest::keyClick(&strip, Qt::Key_Space);
    ASSERT_TRUE(strip.isPaused());
    EXPECT_EQ(paused.count(), 1);
    const auto peak = strip.lastStepPeak();
    ASSERT_TRUE(peak);
    EXPECT_DOUBLE_EQ(*peak, 0.5 + 29 * 0.005);
    QCoreApplication::processEvents();

    PaintLog paints(&strip);
    // Readings 30 to 49 arrive while paused. No paint happens, and shown and the peak stay at the
    // paused picture of 30 readings.
    feed(20, next); // the rest of the step and after
    QCoreApplication::processEvents();
    EXPECT_TRUE(paints.regions.empty());
    EXPECT_DOUBLE_EQ(*strip.lastStepPeak(), *peak) << "the picture's own step";
    EXPECT_EQ(strip.shown().samples().size(), 30u);

    // Resuming shows all 50 kept readings and the full step's peak, reading 39's force.
    QTest::keyClick(&strip, Qt::Key_Space);
    EXPECT_FALSE(strip.isPaused());
    EXPECT_EQ(strip.shown().samples().size(), 50u);
    EXPECT_DOUBLE_EQ(*strip.lastStepPeak(), 0.5 + 39 * 0.005);
    ASSERT_TRUE(spinUntil([&] { return !paints.regions.empty(); }, 2s));

    // Restarting (another arrow) forgets everything and runs again.
    QTest::keyClick(&strip, Qt::Key_Space);
    strip.restart();
    EXPECT_FALSE(strip.isPaused());
    EXPECT_TRUE(strip.shown().isEmpty());
    EXPECT_FALSE(strip.lastStepPeak());
}
