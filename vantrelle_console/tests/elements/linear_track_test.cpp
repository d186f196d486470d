/*
 * Tests LinearGauge and LinearIndicator on a track with a 1-pixel border. The gauge's bar is the
 * value clamped to 0..1, with NaN drawn as full, times the inner width. The indicator's marker is
 * 6 wide, ends at the value's position and is held whole inside the track at the left end. Both
 * paint in their colours over the background. A value change must repaint only the columns the
 * mark crossed and leave the screen as a full paint would.
 */
#include "console/common/elements/linear_gauge.h"
#include "console/common/elements/linear_indicator.h"
#include "render_check.h"
#include "run_task.h"
#include "console/theme/theme.h"

#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

namespace vantrelle::console {
namespace {

using testing::near;
using testing::PaintLog;
using testing::render;
using vantrelle::testing::spinUntil;

// 202 wide with a 1-wide border: the inner track runs from x = 1 to x = 201.
constexpr int kWidth = 202;
constexpr qreal kInnerLeft = 1;
constexpr qreal kInnerWidth = 200;
// NaN is passed as a value; both widgets treat it as full.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FractionCase {
    double value;
    double shown;
};

class LinearGaugeTest : public ::testing::TestWithParam<FractionCase> {};

TEST_P(LinearGaugeTest, BarIsTheClampedFractionOfTheInnerTrack) {
    LinearGauge gauge;
    gauge.resize(kWidth, 24);
    gauge.setValue(GetParam().value);

    // value() reports the clamped value: −0.2 gives 0, 1.7 gives 1 and NaN gives 1.
    EXPECT_DOUBLE_EQ(gauge.value(), GetParam().shown);
    const QRectF bar = gauge.barRect();
    EXPECT_DOUBLE_EQ(bar.left(), kInnerLeft);
    // For 0.5 the bar is 0.5 × 200 = 100 wide and spans x = 1 to 101.
    EXPECT_DOUBLE_EQ(bar.width(), GetParam().shown * kInnerWidth);
    EXPECT_DOUBLE_EQ(bar.top(), 1);
    // The 24-high widget less a 1-pixel border at top and bottom.
    EXPECT_DOUBLE_EQ(bar.height(), 22);
}

INSTANTIATE_TEST_SUITE_P(Values, LinearGaugeTest,
                         ::testing::Values(FractionCase{-0.2, 0.0}, FractionCase{0.0, 0.0},
                                           FractionCase{0.5, 0.5}, FractionCase{1.0, 1.0},
                                           FractionCase{1.7, 1.0}, FractionCase{kNaN, 1.0}));

TEST(LinearGauge, DrawsTheBarInItsColourOnTheBackgroundTrack) {
    LinearGauge gauge;
    gauge.resize(kWidth, 24);
    gauge.setColor(theme::green);
    gauge.setValue(0.5);
    const QImage image = render(&gauge, QStringLiteral("gauge-half-green"));

    // With the bar over x = 1..101, x = 99 lies inside and x = 103 outside. The two pixels between
    // allow for antialiasing.
    EXPECT_TRUE(near(image.pixelColor(50, 12), theme::green));
    EXPECT_TRUE(near(image.pixelColor(99, 12), theme::green));
    EXPECT_TRUE(near(image.pixelColor(103, 12), theme::background));
    EXPECT_TRUE(near(image.pixelColor(190, 12), theme::background));
    // The border: divider colour over the page, lighter than the track inside it.
    EXPECT_GT(qGray(image.pixelColor(150, 0).rgb()), qGray(theme::background.rgb()));

    // The new colour shows on the next render, without a new value.
    gauge.setColor(theme::amber);
    EXPECT_TRUE(
        near(render(&gauge, QStringLiteral("gauge-half-amber")).pixelColor(50, 12), theme::amber));
}

struct MarkerCase {
    double value;
    qreal right;
};

class LinearIndicatorTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(LinearIndicatorTest, MarkerIsSixWideAndEndsAtTheValue) {
    LinearIndicator indicator;
    indicator.resize(kWidth, 24);
    indicator.setValue(GetParam().value);

    const QRectF marker = indicator.markerRect();
    EXPECT_DOUBLE_EQ(marker.width(), 6);
    // For 0.5 the right edge is 1 + 100 = 101, so the marker spans 95..101.
    EXPECT_DOUBLE_EQ(marker.right(), GetParam().right);
    EXPECT_DOUBLE_EQ(marker.top(), 1);
    EXPECT_DOUBLE_EQ(marker.height(), 22);
}

// Low values such as 0.01 would give a right edge of 1 + 2 = 3. The marker is held at 1 + 6 = 7 so
// it stays whole inside the track.
INSTANTIATE_TEST_SUITE_P(
    Values, LinearIndicatorTest,
    ::testing::Values(MarkerCase{1.0, kInnerLeft + kInnerWidth},
                      MarkerCase{0.5, kInnerLeft + kInnerWidth / 2},
                      MarkerCase{1.7, kInnerLeft + kInnerWidth},
                      MarkerCase{kNaN, kInnerLeft + kInnerWidth},
                      // At the far left the marker stays whole inside the track.
                      MarkerCase{0.0, kInnerLeft + 6}, MarkerCase{-0.5, kInnerLeft + 6},
                      MarkerCase{0.01, kInnerLeft + 6}));

TEST(LinearIndicator, DrawsAnAccentMarkerAtTheLeftEndToo) {
    LinearIndicator indicator;
    indicator.resize(kWidth, 24);
    indicator.setValue(0.5);
    QImage image = render(&indicator, QStringLiteral("indicator-half"));
    // x = 98 lies inside 95..101, while 93 and 104 lie outside it.
    EXPECT_TRUE(near(image.pixelColor(98, 12), theme::accent));
    EXPECT_TRUE(near(image.pixelColor(93, 12), theme::background));
    EXPECT_TRUE(near(image.pixelColor(104, 12), theme::background));

    indicator.setValue(0.0);
    image = render(&indicator, QStringLiteral("indicator-zero"));
    // At zero the marker spans 1..7, so x = 4 is inside it.
    EXPECT_TRUE(near(image.pixelColor(4, 12), theme::accent));
}

// The page moves its gauges at every reading: a move repaints the columns the mark crossed,
// not the whole track, and the track on screen is then the one a full paint draws.
template <typename Track> void expectAMoveRepaintsOnlyWhereTheMarkWent() {
    Track track;
    // 1102 wide gives an inner track of 1100, so the step from 0.40 to 0.42 moves the mark 22
    // pixels and 0.419 moves it back about 1.
    track.resize(1102, 24);
    track.setValue(0.40);
    track.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&track));
    QCoreApplication::processEvents();

    // The values cover a step forward, a tiny step back, a larger step back, zero, a few
    // thousandths and full. For the indicator, 0.003 gives 1 + 3.3, which is below 7, so the
    // marker does not move.
    for (const double value : {0.42, 0.419, 0.38, 0.0, 0.003, 1.0}) {
        const QRectF before = track.barOrMarker();
        // A fresh log each step holds only the paints caused by this setValue.
        PaintLog paints(&track);
        track.setValue(value);
        const QRectF after = track.barOrMarker();
        // No move, no repaint: the event loop runs and the log must stay empty.
        if (after == before) { // the marker rests at the left end below a few thousandths
            QCoreApplication::processEvents();
            EXPECT_TRUE(paints.regions.empty()) << value;
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return !paints.regions.empty(); })) << value;
        QCoreApplication::processEvents();
        QRegion painted;
        for (const QRegion& region : paints.regions)
            painted += region;
        const qreal moved = std::abs(after.right() - before.right());
        // The repainted strip may span the distance moved, plus the mark's width, plus 4 for
        // edges. For the indicator going from 0.40 to 0.42 that is 22 + 6 + 4 = 32.
        EXPECT_LE(painted.boundingRect().width(), moved + Track::markWidth + 4) << value;

        // The screen copy is built from the partial repaints. It must match a full paint pixel for
        // pixel within 2 levels per channel.
        const QImage onScreen = track.screen()->grabWindow(track.winId()).toImage().convertToFormat(
            QImage::Format_ARGB32);
        const QImage full = render(&track, QStringLiteral("track-after-move"));
        ASSERT_EQ(onScreen.size(), full.size());
        int differing = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                differing += !near(onScreen.pixelColor(x, y), full.pixelColor(x, y), 2);
        EXPECT_EQ(differing, 0) << value;
    }
}

// Gives the template one name for the moving rectangle. The gauge's moving edge is the bar's end,
// so its mark has no width.
struct Gauge : LinearGauge {
    static constexpr qreal markWidth = 0;
    QRectF barOrMarker() const { return barRect(); }
};
struct Indicator : LinearIndicator {
    // The indicator's repaint allowance includes its marker's width.
    static constexpr qreal markWidth = LinearIndicator::markerWidth;
    QRectF barOrMarker() const { return markerRect(); }
};

TEST(LinearTrack, AMoveRepaintsOnlyWhereTheMarkWent) {
    expectAMoveRepaintsOnlyWhereTheMarkWent<Gauge>();
    expectAMoveRepaintsOnlyWhereTheMarkWent<Indicator>();
}

} // namespace
} // namespace vantrelle::console
