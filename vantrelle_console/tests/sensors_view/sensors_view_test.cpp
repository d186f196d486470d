/*
 * Tests the sensors page of a pad opened in the console, each against its own virtual pad server.
 * They cover the width breakpoints of the card layout, how one reading becomes figures, gauges and
 * the chart's live marker, how a direction tab retargets the curve and polling cubits, and that
 * profiles, switches or a drag abandoned by leaving the page change nothing on the pad. They also
 * check that saving pending changes reloads the curve and that a pad dropping, corrupting or
 * refusing answers keeps the session and page alive. Work on the pad is asynchronous, so each
 * check first waits with spinUntil on a cubit's state.
 */
#include "console/common/elements/breakpoint_box.h"
#include "console/common/elements/linear_gauge.h"
#include "console/common/elements/linear_indicator.h"
#include "console/common/elements/switch.h"
#include "console/device/stepbox/elements/threshold_curve_chart.h"
#include "console/device/stepbox/state/arrow_direction_cubit.h"
#include "console/device/stepbox/state/arrow_state_cubit.h"
#include "console/device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "console/device/stepbox/view/sensors_view.h"
#include "device_view_support.h"
#include "vantrelle/core/detached.h"

#include <QComboBox>
#include <QLocale>
#include <QTabBar>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using vantrelle::devices::ArrowDirection;
using vantrelle::devices::ArrowState;
using vantrelle::sim::Arrow;
using vantrelle::testing::spinUntil;

namespace {
// Null whenever the frame shows another page; tests call it right after opening "sensors".
SensorsView* sensors(const OpenedPadApp& pad) {
    return qobject_cast<SensorsView*>(pad.frame()->page());
}

// True only when the curve cubit holds a load success, not while a load is under way or after it
// failed.
bool curveLoaded(SensorsView* view) {
    return std::holds_alternative<ArrowThresholdCurveLoadSuccess>(view->curveCubit().state());
}
} // namespace

// Each breakpoint is tried one pixel below and exactly at its width: the card grid turns wide at
// 1200 and the curve card body at 850, each measured on its own BreakpointBox.
TEST(SensorsView, CardsAndTheCurveCardFollowTheirBreakpoints) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* view = sensors(pad);
    auto* cards = view->findChild<BreakpointBox*>(QStringLiteral("sensorCards"));
    auto* body = view->findChild<BreakpointBox*>(QStringLiteral("curveCardBody"));
    ASSERT_TRUE(cards && body);
    const struct {
        BreakpointBox* box;
        int width;
        bool wide;
    } cases[] = {{cards, 1199, false}, {cards, 1200, true}, {body, 849, false}, {body, 850, true}};
    for (const auto& c : cases) {
        // Only the width changes; the box keeps its height.
        c.box->resize(c.width, c.box->height());
        // A card case reads isWide, a curve-body case reads isCurveCardWide; the width is printed
        // on failure.
        EXPECT_EQ(c.box == cards ? view->isWide() : view->isCurveCardWide(), c.wide) << c.width;
    }
}

// Raw sensor values are shown as a fraction of 4096, e.g. left 2048 gives "0.50" and a half-full
// gauge; the position indicator maps -1..1 onto 0..1 as (position + 1) / 2, so -1.0 gives 0.0 and
// 0.0 gives 0.5.
TEST(SensorsView, FiguresAndGaugesShowTheReading) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* view = sensors(pad);
    const struct {
        double position, force;
        quint16 left, right;
        QString positionText;
        double indicator;
        QString forceText;
        QString leftText;
        double leftGauge;
        QString rightText;
    } cases[] = {
        {-1.0, 0.25, 2048, 0, "-1.00", 0.0, "0.25", "0.50", 0.5, "0.00"},
        {0.0, 0.5, 4096, 0, "0.00", 0.5, "0.50", "1.00", 1.0, "0.00"},
        {1.0, 1.0, 0, 4096, "1.00", 1.0, "1.00", "0.00", 0.0, "1.00"},
    };
    for (const auto& c : cases) {
        ArrowState state;
        state.position = c.position;
        state.force = c.force;
        state.leftSensor = c.left;
        state.rightSensor = c.right;
        // The state is given straight to the view, bypassing polling, so each case is checked
        // exactly.
        view->showArrowState(state);
        EXPECT_EQ(view->positionText()->text(), c.positionText);
        EXPECT_DOUBLE_EQ(view->positionIndicator()->value(), c.indicator);
        EXPECT_EQ(view->forceText()->text(), c.forceText);
        EXPECT_DOUBLE_EQ(view->forceGauge()->value(), c.force);
        EXPECT_EQ(view->sensorText(0)->text(), c.leftText);
        EXPECT_DOUBLE_EQ(view->sensorGauge(0)->value(), c.leftGauge);
        EXPECT_EQ(view->sensorText(1)->text(), c.rightText);
        EXPECT_DOUBLE_EQ(view->sensorGauge(1)->value(), c.right / 4096.0);
        // The chart receives the identical state for its live marker.
        EXPECT_EQ(view->chart()->arrowState(), std::optional(state));
    }
    // No reading: dashes, the marker in the middle, empty gauges, no live marker.
    view->showArrowState(std::nullopt);
    EXPECT_EQ(view->positionText()->text(), QStringLiteral("-"));
    EXPECT_EQ(view->forceText()->text(), QStringLiteral("-"));
    EXPECT_DOUBLE_EQ(view->positionIndicator()->value(), 0.5);
    EXPECT_DOUBLE_EQ(view->forceGauge()->value(), 0.0);
    EXPECT_EQ(view->sensorText(1)->text(), QStringLiteral("0.00"));
    EXPECT_FALSE(view->chart()->arrowState());

    // A reading of the pad itself, from the polls: the pad's clock is stopped at an instant
    // of its stepping pattern where each figure differs from the one it could be mixed with.
    auto shown = [](double value) { return QLocale().toString(value, 'f', 2); };
    vantrelle::sim::VirtualPad& device = pad.server.pad();
    vantrelle::sim::ArrowReading reading;
    bool distinct = false;
    // Freezes the pad's clock at each 5 ms step of one pattern loop until position and force
    // differ once shown, and so do the two sensors, so a swapped field fails the checks below.
    for (auto at = 0ms; !distinct && at < vantrelle::sim::SteppingPattern::loopLength(); at += 5ms) {
        device.setClock([at] { return at; });
        reading = device.arrowReading(Arrow::left);
        distinct = shown(reading.position) != shown(reading.force) &&
                   shown(reading.leftSensor / 4096.0) != shown(reading.rightSensor / 4096.0);
    }
    // Fails if no instant in the whole loop gives four figures distinct in pairs.
    ASSERT_TRUE(distinct);
    // Waits until a poll has brought the frozen reading back and the chart shows that same state;
    // the position is compared within 1e-6 rather than exactly.
    ASSERT_TRUE(spinUntil([&] {
        const auto* polled = std::get_if<ArrowStateLoadSuccess>(&view->arrowStateCubit().state());
        return polled && polled->arrowState.leftSensor == reading.leftSensor &&
               polled->arrowState.rightSensor == reading.rightSensor &&
               std::abs(polled->arrowState.position - reading.position) < 1e-6 &&
               view->chart()->arrowState() == polled->arrowState;
    }));
    EXPECT_EQ(view->positionText()->text(), shown(reading.position));
    EXPECT_EQ(view->forceText()->text(), shown(reading.force));
    EXPECT_EQ(view->sensorText(0)->text(), shown(reading.leftSensor / 4096.0));
    EXPECT_EQ(view->sensorText(1)->text(), shown(reading.rightSensor / 4096.0));
}

// Tab index 2 sets all three cubits to UP at once, with no spin, and the curve cubit starts a new
// load that must end loaded.
TEST(SensorsView, ATabMovesTheCurveAndThePollingToItsArrow) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* view = sensors(pad);
    ASSERT_TRUE(spinUntil([&] { return curveLoaded(view); }));
    EXPECT_EQ(view->directionBar()->currentIndex(), 0);

    view->directionBar()->setCurrentIndex(2); // UP
    EXPECT_EQ(view->directionCubit().state(), ArrowDirection::up);
    EXPECT_EQ(view->curveCubit().direction(), ArrowDirection::up);
    EXPECT_EQ(view->arrowStateCubit().direction(), ArrowDirection::up);
    EXPECT_TRUE(std::holds_alternative<ArrowThresholdCurveLoadInProgress>(view->curveCubit().state()));
    ASSERT_TRUE(spinUntil([&] { return curveLoaded(view); }));
}

// Profile index 2 shows "PROFILE 3"; every Switch on the page is clicked and must stay as it was.
TEST(SensorsView, ProfilesAndSwitchesChangeNothingOnThePad) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* view = sensors(pad);
    ASSERT_TRUE(spinUntil([&] { return curveLoaded(view); }));
    const auto before = pad.server.pad().curve(Arrow::left);
    view->profileMenu()->setCurrentIndex(2);
    EXPECT_EQ(view->profileMenu()->currentText(), QStringLiteral("PROFILE 3"));
    for (Switch* toggle : view->findChildren<Switch*>()) {
        const bool on = toggle->isOn();
        click(toggle);
        EXPECT_EQ(toggle->isOn(), on);
    }
    // After the pad has been polled again, its left curve is unchanged and it holds no pending
    // change.
    ASSERT_TRUE(padPolled(pad.server));
    EXPECT_EQ(pad.server.pad().curve(Arrow::left), before);
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0);
    // A reload may be under way (the pending list's readings ask for one); it ends loaded.
    EXPECT_TRUE(spinUntil([&] { return curveLoaded(view); }));
}

TEST(SensorsView, LeavingThePageMidDragSendsNoMove) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* view = sensors(pad);
    ASSERT_TRUE(spinUntil([&] { return curveLoaded(view); }));
    ThresholdCurveChart* chart = view->chart();
    // Removes the live marker so the press lands on the curve's point.
    chart->setArrowState(std::nullopt); // no live marker in the way of the press
    const auto before = pad.server.pad().curve(Arrow::left);
    const auto& first = before.points.at(1);
    // Point 1 of the pad's own curve, mapped to widget coordinates, is where the drag starts.
    const QPoint at = chart->pointAt(first.position, first.force).toPoint();
    QTest::mousePress(chart, Qt::LeftButton, {}, at);
    QTest::mouseMove(chart, at + QPoint(30, 30));
    QTest::mouseMove(chart, at + QPoint(40, 40));
    // Two moves turn the press into a drag; a moving index other than -1 means a point is held.
    EXPECT_NE(view->curveCubit().movingPointIndex(), -1);

    // The page is left with the point still held and the button never released.
    pad.app.router().go(pad.location(QStringLiteral("general")));
    ASSERT_TRUE(padPolled(pad.server));
    EXPECT_EQ(pad.server.pad().curve(Arrow::left), before);
    EXPECT_EQ(pad.server.pad().pendingChanges(), 0);
}

TEST(SensorsView, ASaveReadsTheCurveBackOnceTheListIsReadAgain) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* view = sensors(pad);
    ASSERT_TRUE(spinUntil([&] { return curveLoaded(view); }));
    int reloads = 0;
    // Counts each entry into a load in progress; the view as context drops the connection with the
    // view.
    QObject::connect(&view->curveCubit(), &CubitBase::stateChanged, view, [&] {
        reloads += std::holds_alternative<ArrowThresholdCurveLoadInProgress>(
            view->curveCubit().state());
    });
    // Saves every pending change through the pad's pending list, running detached from the test.
    vantrelle::startDetached(pad.pending().saveAll(), QStringLiteral("save"));
    // At least one reload must start within 3 s of the save, and the curve must then load.
    ASSERT_TRUE(spinUntil([&] { return reloads > 0; }, 3s));
    ASSERT_TRUE(spinUntil([&] { return curveLoaded(view); }));
}

// A pad that loses, corrupts or refuses (busy) a share of its answers: the session stays
// open, the page keeps drawing new readings and the curve loads. Each fault kind alone,
// then all at once; under ASan nothing may go wrong meanwhile.
TEST(SensorsView, AFaultyPadKeepsTheSessionAndThePageAlive) {
    // Builds faults with one rate per kind; the cases use each kind alone at 0.1, then all three
    // together.
    auto faultsWith = [](double drop, double corrupt, double busy) {
        vantrelle::sim::Faults faults;
        faults.dropRate = drop;
        faults.corruptRate = corrupt;
        faults.busyRate = busy;
        return faults;
    };
    const vantrelle::sim::Faults cases[] = {faultsWith(0.1, 0, 0), faultsWith(0, 0.1, 0),
                                           faultsWith(0, 0, 0.1), faultsWith(0.1, 0.1, 0.1)};
    for (const auto& faults : cases) {
        OpenedPadApp pad;
        ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
        SensorsView* view = sensors(pad);
        // A fixed seed is set before the faults are turned on.
        pad.server.setSeed(7);
        pad.server.setFaults(faults);
        // Counts every state change of the arrow-state cubit, so each poll's outcome counts,
        // failed or not.
        int readings = 0;
        QObject::connect(&view->arrowStateCubit(), &CubitBase::stateChanged, view,
                         [&] { ++readings; });
        // A curve read is asked for while the faults are in force.
        view->curveCubit().reload();
        // Some thirty polls' worth of faults.
        EXPECT_TRUE(spinUntil([&] { return readings > 20 || !pad.connected(); }));
        EXPECT_TRUE(pad.connected()) << "the session ended";
        EXPECT_EQ(pad.frame()->page(), view);
        EXPECT_GT(readings, 20);
        // The curve loads. A read a fault spoilt ends as a failure, and is asked again as a
        // tab change would; a read that never ends, or a pad that never answers a whole
        // curve again, fails.
        bool loaded = false;
        // Up to 20 reads: each waits for the load to leave progress, and a failed one is asked
        // again; a read stuck in progress fails the ASSERT inside.
        for (int attempt = 0; attempt < 20 && !loaded; ++attempt) {
            if (attempt > 0)
                view->curveCubit().reload();
            ASSERT_TRUE(spinUntil([&] {
                return !std::holds_alternative<ArrowThresholdCurveLoadInProgress>(
                    view->curveCubit().state());
            }));
            loaded = curveLoaded(view);
        }
        EXPECT_TRUE(loaded);
    }
}
