#include "console/device/stepbox/elements/force_history_strip.h"
#include "console/device/stepbox/models/force_history.h"
#include "console/device/stepbox/state/arrow_state_cubit.h"
#include "console/device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "console/device/stepbox/view/sensors_view.h"
#include "console/common/elements/expandable_card.h"
#include "console/common/elements/linear_gauge.h"
#include "console/common/elements/linear_indicator.h"
#include "console/common/elements/scrollable_container.h"
#include "console/device/stepbox/elements/threshold_curve_chart.h"
#include "device_view_support.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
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

namespace {
// Every paint and layout request in the application while it runs.
class PageEvents : public QObject {
public:
    PageEvents() { qApp->installEventFilter(this); }
    ~PageEvents() override { qApp->removeEventFilter(this); }
    std::vector<std::pair<QPointer<QWidget>, QRegion>> paints;
    QStringList layoutRequests;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            paints.emplace_back(static_cast<QWidget*>(object),
                                static_cast<QPaintEvent*>(event)->region());
        else if (event->type() == QEvent::LayoutRequest)
            layoutRequests << QString::fromLatin1(object->metaObject()->className());
        return false;
    }
};
} // namespace

// With the history in view, a reading repaints what shows it (the strip's new slice, the
// figures, the gauges) and what lies beneath those inside their cards: no other control,
// no card, page or window, no whole strip, and nothing is laid out again, a new peak
// included.
TEST(SensorsPageForceHistory, AReadingRepaintsOnlyWhatShowsItAndLaysNothingOut) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* view = sensors(pad);
    auto* container = view->findChild<ScrollableContainer*>();
    ASSERT_TRUE(container);
    ASSERT_TRUE(spinUntil([&] { return container->scrollBar()->maximum() > 0; }));
    container->scrollBar()->setValue(container->scrollBar()->maximum());
    ForceHistoryStrip* strip = view->forceHistory();
    ASSERT_TRUE(spinUntil([&] { return strip->visibleRegion().boundingRect().height() == 160; }));
    // The curve is read again once the pad's pending changes have been: let that pass.
    ASSERT_TRUE(padPolled(pad.server));
    ASSERT_TRUE(spinUntil([&] {
        return std::holds_alternative<ArrowThresholdCurveLoadSuccess>(view->curveCubit().state());
    }));

    QSet<QWidget*> showing{strip, view->lastStepPeakText(), view->chart(), view->positionText(),
                           view->forceText(), view->positionIndicator(), view->forceGauge()};
    for (int i = 0; i < 2; ++i)
        showing << view->sensorText(i) << view->sensorGauge(i);
    // Beneath them, inside their card: the card itself, the page and the window stay.
    QSet<QWidget*> beneath;
    for (QWidget* widget : std::as_const(showing))
        for (QWidget* w = widget->parentWidget(); w && !dynamic_cast<ExpandableCard*>(w);
             w = w->parentWidget())
            beneath << w;

    PageEvents events;
    int readings = 0;
    int peaks = 0;
    QObject context;
    QObject::connect(&view->arrowStateCubit(), &ArrowStateCubit::readingTaken, &context,
                     [&] { ++readings; });
    QString peak = view->lastStepPeakText()->text();
    // The virtual pad steps on the arrow within its loop: wait for new peaks too.
    ASSERT_TRUE(spinUntil(
        [&] {
            if (view->lastStepPeakText()->text() != peak) {
                peak = view->lastStepPeakText()->text();
                ++peaks;
            }
            return readings >= 30 && peaks >= 2;
        },
        60s));
    QCoreApplication::processEvents();

    EXPECT_TRUE(events.layoutRequests.isEmpty()) << events.layoutRequests.join(u' ').toStdString();
    int stripPaints = 0;
    for (const auto& [widget, region] : events.paints) {
        if (!widget)
            continue;
        EXPECT_TRUE(showing.contains(widget) || beneath.contains(widget))
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        if (widget == strip) {
            ++stripPaints;
            EXPECT_LT(region.boundingRect().width(), strip->plotRect().width() / 8);
        }
    }
    EXPECT_GE(stripPaints, 10) << "the strip went on scrolling";
}
