#include "device/stepbox/elements/force_history_strip.h"
#include "device/stepbox/models/force_history.h"
#include "device/stepbox/state/arrow_state_cubit.h"
#include "device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "device/stepbox/view/sensors_view.h"
#include "device_view_support.h"

#include <QPushButton>
#include <QTabBar>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using vantrelle::devices::ArrowState;
using vantrelle::testing::spinUntil;

namespace {
SensorsView* sensors(const OpenedPadApp& pad) {
    return qobject_cast<SensorsView*>(pad.frame()->page());
}
} // namespace

TEST(SensorsPageForceHistory, TakesEveryPolledReadingJudgedAgainstTheCurveAndRestartsOnATab) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* view = sensors(pad);
    ForceHistoryStrip* strip = view->forceHistory();
    ASSERT_TRUE(strip);
    ASSERT_TRUE(spinUntil([&] {
        return std::holds_alternative<ArrowThresholdCurveLoadSuccess>(view->curveCubit().state());
    }));

    // The readings the page polls anyway, each one (the strip has no pad to ask).
    std::vector<ArrowState> polled;
    QObject context;
    QObject::connect(&view->arrowStateCubit(), &ArrowStateCubit::readingTaken, &context,
                     [&](const ArrowState& state) { polled.push_back(state); });
    strip->restart();
    ASSERT_TRUE(spinUntil([&] { return polled.size() >= 10; }));
    const auto& samples = strip->shown().samples();
    ASSERT_EQ(samples.size(), polled.size());
    const auto curve = std::get<ArrowThresholdCurveLoadSuccess>(view->curveCubit().state()).curve;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].force, polled[i].force);
        EXPECT_EQ(samples[i].pressed, polled[i].pressed);
        const double at = *curveForceAt(curve, polled[i].position);
        EXPECT_DOUBLE_EQ(*samples[i].pressThreshold, std::clamp(at + curve.topHysteresis, 0.0, 1.0));
        EXPECT_DOUBLE_EQ(*samples[i].releaseThreshold,
                         std::clamp(at - curve.bottomHysteresis, 0.0, 1.0));
    }

    // Another arrow: the strip starts again with that arrow's readings.
    view->directionBar()->setCurrentIndex(2);
    EXPECT_TRUE(strip->shown().isEmpty());
    polled.clear();
    ASSERT_TRUE(spinUntil([&] { return polled.size() >= 3; }));
    EXPECT_EQ(strip->shown().samples().size(), polled.size());
}

TEST(SensorsPageForceHistory, TheButtonPausesAndThePeakOfTheLastStepShows) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* view = sensors(pad);
    QPushButton* button = view->historyPauseButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("PAUSE"));
    EXPECT_EQ(view->lastStepPeakText()->text(), QStringLiteral("-"));

    // The virtual pad's player steps on the left arrow within its loop.
    ASSERT_TRUE(spinUntil([&] { return view->forceHistory()->lastStepPeak().has_value(); }, 30s));
    ASSERT_TRUE(spinUntil([&] { return view->lastStepPeakText()->text() != QStringLiteral("-"); }));

    click(button);
    EXPECT_TRUE(view->forceHistory()->isPaused());
    EXPECT_EQ(button->text(), QStringLiteral("RESUME"));
    const QString held = view->lastStepPeakText()->text();
    const std::size_t kept = view->forceHistory()->shown().samples().size();
    std::size_t readings = 0;
    QObject context;
    QObject::connect(&view->arrowStateCubit(), &ArrowStateCubit::readingTaken, &context,
                     [&] { ++readings; });
    ASSERT_TRUE(spinUntil([&] { return readings >= 5; }));
    EXPECT_EQ(view->forceHistory()->shown().samples().size(), kept);
    EXPECT_EQ(view->lastStepPeakText()->text(), held);

    // Space on the strip resumes too, and the button follows.
    view->forceHistory()->setFocus();
    QTest::keyClick(view->forceHistory(), Qt::Key_Space);
    EXPECT_FALSE(view->forceHistory()->isPaused());
    EXPECT_EQ(button->text(), QStringLiteral("PAUSE"));
    EXPECT_FALSE(button->isChecked());
}
