/*
 * Drives the threshold curve chart widget against a simulated pad reached over loopback TCP. Each
 * test starts a CurvePad holding a known left-arrow curve, builds the cubit on the recording
 * device and the chart on the cubit. It then sends synthetic mouse and key events and checks the
 * recorded commands, the curve the cubit shows and the curve the pad holds. Pixel checks render
 * the chart and sample colours at places given by the chart's own mapping. The slow-pad fixture
 * adds 30 ms of latency and turns the event loop after each input, so gestures and key repeats can
 * outrun the pad's answers.
 */
#include "curve_pad.h"
#include "console/device/stepbox/elements/threshold_curve_chart.h"
#include "render_check.h"
#include "vantrelle/core/log.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::devices;
using vantrelle::console::testing::CurveCommand;
using vantrelle::console::testing::CurvePad;
using vantrelle::console::testing::loaded;
using vantrelle::console::testing::near;
using vantrelle::console::testing::PaintLog;
using vantrelle::console::testing::render;
using vantrelle::console::testing::waitSettled;
using vantrelle::sim::ThresholdCurve;
using vantrelle::testing::spinUntil;

namespace {

using Kind = CurveCommand::Kind;
using SeriesKind = CurveChartSeries::Kind;

// Four points ordered by position; tests refer to them by index, and indices 1 and 2 are the inner
// pair at ±0.25, force 0.375.
const ThresholdCurve kFourPoints{
    0.0625f, 0.125f, {{-1, 0.5}, {-0.25, 0.375}, {0.25, 0.375}, {1, 0.5}}};

// Colour the live marker is expected to show while the arrow is pressed.
const QColor kGreen{0x51, 0xDF, 0x3A};
const QColor kRed{0xDF, 0x3A, 0x3A};

// Widget-relative mouse input at fractional positions.
void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // A move changes no button while a press or release changes the left one. `buttons` is the
    // state after the event, so a release passes NoButton.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The global position is mapped from the widget position, so a handler reading either sees the
    // same point.
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    // sendEvent delivers synchronously, so the chart has handled the event when this returns. A
    // pad command it started may still be running.
    QApplication::sendEvent(widget, &event);
}
void press(QWidget* widget, QPointF at) {
    mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
}
// The left button is held during the move, unlike the hover moves elsewhere in these tests, which
// pass NoButton.
void drag(QWidget* widget, QPointF at) {
    mouse(widget, QEvent::MouseMove, at, Qt::LeftButton);
}
void release(QWidget* widget, QPointF at) {
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

class ThresholdCurveChartTest : public ::testing::Test {
protected:
    // The pad answers from this process: a loaded machine can hold its answer past the
    // product's 100 ms, which would refuse an edit these tests expect to land.
    const vantrelle::devices::testing::ScopedReplyLimit m_generous;
    // The chart is sized to the 900 × 420 that the geometry test lays out as a plot at (40, 12),
    // 848 × 376 pixels. At that size position −1.1…1.1 spans 848 pixels, about 385 pixels per
    // unit.
    void start(ThresholdCurve curve = kFourPoints) {
        vantrelle::console::testing::applyDarkTheme();
        pad = std::make_unique<CurvePad>(std::move(curve));
        ASSERT_TRUE(pad->ready());
        cubit = std::make_unique<ArrowThresholdCurveCubit>(pad->device);
        chart = std::make_unique<ThresholdCurveChart>(cubit.get());
        chart->resize(900, 420);
        // Waits for the first curve read, so points() and at() describe the loaded curve as soon
        // as start returns.
        ASSERT_TRUE(waitSettled(*cubit));
    }

    // On screen, once nothing is out to the pad: a paint of a sanitizer build on a busy
    // machine can take longer than a pad has to answer.
    void showChart() {
        chart->show();
        // Waits until the window is exposed, so later paints and renders reflect a shown widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
    }

    // Maps a curve value to widget coordinates through the chart, so every position in these tests
    // follows the chart's own layout.
    QPointF at(double position, double force) const { return chart->pointAt(position, force); }
    std::vector<CurveCommand>& commands() { return pad->device->commands; }
    // Precondition: the cubit is in its success state, which waitSettled establishes; otherwise
    // loaded() gives null.
    const std::vector<ArrowThresholdCurvePoint>& points() const { return loaded(*cubit)->points; }

    std::unique_ptr<CurvePad> pad;
    std::unique_ptr<ArrowThresholdCurveCubit> cubit;
    std::unique_ptr<ThresholdCurveChart> chart;
};

TEST_F(ThresholdCurveChartTest, PointerMappingIsTheExactInverseOfTheDrawing) {
    start();
    const QRectF plot = chart->plotRect();
    EXPECT_EQ(plot.left(), ThresholdCurveChart::leftAxisSize);
    EXPECT_EQ(chart->height() - plot.bottom(), ThresholdCurveChart::bottomAxisSize);
    // getTouchedCoordinates takes pixels relative to the plot. (0, 0) is its top-left, giving the
    // least position −1.1 and the most force 1.0.
    EXPECT_EQ(chart->getTouchedCoordinates(QPointF(0, 0)), QPointF(-1.1, 1.0));
    EXPECT_EQ(chart->getTouchedCoordinates(QPointF(plot.width(), plot.height())),
              QPointF(1.1, 0.0));

    for (const QPointF value : {QPointF(-1.0, 0.0), QPointF(1.0, 1.0), QPointF(-0.25, 0.375),
                                QPointF(0.123, 0.987), QPointF(-1.1, 0.5), QPointF(1.1, 0.0)}) {
        // at() gives widget coordinates, so the plot's top-left is subtracted before mapping back.
        const QPointF back =
            chart->getTouchedCoordinates(at(value.x(), value.y()) - plot.topLeft());
        EXPECT_NEAR(back.x(), value.x(), 1e-12);
        EXPECT_NEAR(back.y(), value.y(), 1e-12);
    }
    // The curve's dots are drawn where the mapping puts them.
    const QImage image = render(chart.get(), QStringLiteral("chart-plain"));
    for (const auto& point : points()) {
        // The centre is rounded to a whole pixel and compared with a tolerance of 24, leaving room
        // for the dot's antialiased edge.
        const QPoint centre = at(point.position(), point.force()).toPoint();
        EXPECT_TRUE(near(image.pixelColor(centre), theme::accent, 24))
            << point.position() << " drawn as " << image.pixelColor(centre).name().toStdString();
    }
}

TEST_F(ThresholdCurveChartTest, GridLinesCoverWholeDevicePixelsOnAHighDensityScreen) {
    start();
    // An image twice the widget's size at device pixel ratio 2, so the chart paints as on a 2×
    // screen.
    QImage image(chart->size() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    chart->render(&image);
    // The image is saved only when the variable names a directory.
    if (const QString dir = qEnvironmentVariable("VANTRELLE_SCREENSHOT_DIR"); !dir.isEmpty())
        image.save(QDir(dir).filePath(QStringLiteral("chart-density-2.png")));

    // Down a column of the plot's side margin: every grid line is two device pixels of
    // one colour, with no blurred rows beside them.
    const QRectF plot = chart->plotRect();
    // Ten logical pixels into the plot, doubled into device pixels; with the plot at x = 40 this
    // is device column 100.
    const int column = int((plot.left() + 10) * 2);
    QList<int> runs;
    int run = 0;
    // The scan runs two device rows (one logical pixel) past the plot's top and bottom, so the
    // border lines fall inside it.
    for (int y = int(plot.top() * 2) - 2; y <= int(plot.bottom() * 2) + 2; ++y) {
        const QColor pixel = image.pixelColor(column, y);
        // Background or transparent pixels end a run; any other pixel extends it. Each pixel must
        // match the run's first one, so a line has no blended rows.
        if (pixel == theme::background || pixel.alpha() == 0) {
            if (run > 0)
                runs << run;
            run = 0;
            continue;
        }
        ++run;
        EXPECT_TRUE(pixel == image.pixelColor(column, y - run + 1)) << "row " << y;
    }
    // QList<int>(9, 2) is nine runs of two device rows each.
    EXPECT_EQ(runs, QList<int>(9, 2)) << "nine lines of force, the bottom one the border";
}

TEST_F(ThresholdCurveChartTest, TouchIsHorizontalWithinTenPixelsAndTheMarkerCounts) {
    // Two points share a position, so their vertices are equally near any pointer.
    start(ThresholdCurve{0.0625f, 0.125f, {{-1, 0.5}, {0, 0.25}, {0, 0.75}, {1, 0.5}}});
    // Both middle points sit at position 0, so this x is their shared column.
    const qreal x = at(0, 0).x();
    const qreal top = chart->plotRect().top();

    // Without a marker the three curve-based series come in drawing order; the vertical
    // distance does not count, and the earlier of two equal vertices is the one.
    const SeriesKind curveBased[] = {SeriesKind::upperHysteresis, SeriesKind::lowerHysteresis,
                                     SeriesKind::curve};
    // The pointer is 10 pixels right of the shared column, at the plot's top, far from the
    // vertices vertically. Exactly 10 counts, while 10.01 on either side does not.
    auto touched = chart->touchedVertices(QPointF(x + 10, top));
    ASSERT_EQ(touched.size(), 3u);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(touched[s].series, curveBased[s]);
        // Index 1 in every series: of the two equally near vertices, the earlier one is chosen.
        EXPECT_EQ(touched[s].index, 1);
        EXPECT_NEAR(touched[s].distance, 10, 1e-9);
    }
    const ArrowThresholdCurve& curve = *loaded(*cubit);
    // The hysteresis vertices sit the loaded curve's hysteresis above and below point 1's force of
    // 0.25.
    EXPECT_EQ(touched[0].value, QPointF(0, 0.25 + curve.topHysteresis)) << "upper hysteresis";
    EXPECT_EQ(touched[1].value, QPointF(0, 0.25 - curve.bottomHysteresis)) << "lower hysteresis";
    EXPECT_EQ(touched[2].value, QPointF(0, 0.25)) << "curve";
    EXPECT_TRUE(chart->touchedVertices(QPointF(x + 10.01, top)).empty());
    EXPECT_TRUE(chart->touchedVertices(QPointF(x - 10.01, top)).empty());

    // The marker comes first in drawing order, and nearest first in the result.
    ArrowState state;
    // The marker's position is mapped from 7 pixels right of the column. With the pointer at x + 4
    // the marker is 3 pixels away and the curve's vertices 4, so the marker comes first.
    state.position =
        chart->getTouchedCoordinates(QPointF(x + 7, 0) - chart->plotRect().topLeft()).x();
    state.force = 0.9;
    chart->setArrowState(state);
    touched = chart->touchedVertices(QPointF(x + 4, top));
    // The marker plus the three curve-based series.
    ASSERT_EQ(touched.size(), 4u);
    EXPECT_EQ(touched[0].series, SeriesKind::liveMarker);
    EXPECT_NEAR(touched[0].distance, 3, 1e-9);
    EXPECT_EQ(touched[1].series, SeriesKind::upperHysteresis);
    EXPECT_EQ(touched[3].series, SeriesKind::curve);

    // Hovering marks what it touches with larger dots in the series' colours.
    mouse(chart.get(), QEvent::MouseMove, QPointF(x + 4, top + 40), Qt::NoButton);
    const QImage hover = render(chart.get(), QStringLiteral("chart-hover"));
    const QPointF curveVertex = at(0, 0.25);
    // Five pixels right of point 1's vertex is still within the enlarged hover dot, drawn in the
    // accent colour.
    EXPECT_TRUE(near(hover.pixelColor(QPointF(curveVertex.x() + 5, curveVertex.y()).toPoint()),
                     theme::accent, 24));
}

TEST_F(ThresholdCurveChartTest, AClickOnFreeGroundAddsThePointUnderIt) {
    start();
    // A marker at 0.6 sets up the case below it that a click must not add at.
    ArrowState state;
    state.position = 0.6;
    state.force = 0.1;
    chart->setArrowState(state);
    const QRectF plot = chart->plotRect();
    const QPointF free = at(-0.6, 0.8);
    struct Case {
        const char* name;
        QPointF at;
        bool adds;
    };
    // The left case lies halfway between the plot's edge (x 40) and point 0 (about 78.5), less 5,
    // so near x 54. That is over 20 pixels from the end point yet outside the curve's ends. The
    // curve-point and marker cases are 9 pixels off horizontally, within the 10-pixel reach.
    const Case cases[] = {
        {"beyond the left end", QPointF((plot.left() + at(-1, 0).x()) / 2 - 5, plot.center().y()),
         false},
        {"beyond the right end", QPointF((plot.right() + at(1, 0).x()) / 2 + 5, plot.center().y()),
         false},
        {"above a curve point", QPointF(at(0.25, 0).x() + 9, plot.top() + 3), false},
        {"below the live marker, far from it", QPointF(at(0.6, 0).x() - 9, plot.top() + 3), false},
        {"free ground", free, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commands().clear();
        // The click is sent at a whole pixel, and the expected value is mapped back from that same
        // pixel so it matches what the chart computed.
        press(chart.get(), c.at.toPoint());
        release(chart.get(), c.at.toPoint());
        if (!c.adds) {
            EXPECT_TRUE(commands().empty());
            continue;
        }
        ASSERT_EQ(commands().size(), 1u);
        const QPointF value = chart->getTouchedCoordinates(c.at.toPoint() - plot.topLeft());
        // The new point at −0.6 falls between point 0 (−1) and point 1 (−0.25), so it is added at
        // index 1.
        EXPECT_EQ(commands()[0],
                  (CurveCommand{Kind::add, ArrowDirection::left, {{value.x(), value.y()}}, 1}));
        ASSERT_TRUE(waitSettled(*cubit));
        // After the pad answers, the shown curve has the new point among the original four.
        EXPECT_EQ(points().size(), 5u);
    }
}

TEST_F(ThresholdCurveChartTest, ADragMovesTheHorizontallyNearestPointAndSendsOneMoveAtTheEnd) {
    // Points 1 and 2 are 8 pixels apart: both are within reach of a press between them.
    start(ThresholdCurve{0.0625f, 0.125f, {{-1, 0.5}, {0.25, 0.375}, {0.27, 0.625}, {1, 0.5}}});
    const QPointF second = at(0.27, 0.625);
    // Three pixels left of point 2 and about five right of point 1, near the plot's bottom.
    // Vertically it is far from both, which does not count, so point 2 is the nearest.
    const QPointF start = QPointF(second.x() - 3, chart->plotRect().bottom() - 2);
    press(chart.get(), start);
    EXPECT_TRUE(commands().empty()) << "a press near a point adds nothing";
    // A press alone picks nothing up; movement, or the long press tested below, does.
    EXPECT_EQ(cubit->movingPointIndex(), -1) << "not a drag yet";

    const QPointF drop = at(0.6, 0.8);
    for (int step = 1; step <= 10; ++step)
        drag(chart.get(), start + (drop - start) * step / 10.0);
    EXPECT_EQ(cubit->movingPointIndex(), 2);
    // During the drag only the cubit's copy changes; points()[2] follows the pointer while the pad
    // keeps its old value.
    EXPECT_TRUE(commands().empty()) << "nothing reaches the pad during the drag";
    const QPointF dropped = chart->getTouchedCoordinates(drop - chart->plotRect().topLeft());
    EXPECT_NEAR(points()[2].position(), dropped.x(), 1e-12);

    release(chart.get(), drop);
    ASSERT_TRUE(waitSettled(*cubit));
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].kind, Kind::move);
    EXPECT_EQ(commands()[0].index, 2);
    // The command carries doubles while the pad stores floats, hence the casts when its copy is
    // compared.
    EXPECT_EQ(*commands()[0].point, ArrowThresholdCurvePoint(dropped.x(), dropped.y()));
    EXPECT_EQ(pad->curve().points[2],
              ArrowThresholdCurvePoint(float(dropped.x()), float(dropped.y())));

    // A drag that starts away from every point moves nothing; only its click adds one.
    commands().clear();
    // Free ground away from every point, so the press adds a point and the later movement drags
    // nothing.
    const QPointF away = at(-0.6, 0.2);
    press(chart.get(), away);
    drag(chart.get(), away + QPointF(40, -40));
    EXPECT_EQ(cubit->movingPointIndex(), -1);
    release(chart.get(), away + QPointF(40, -40));
    ASSERT_TRUE(waitSettled(*cubit));
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].kind, Kind::add);
}

// A live reading adds the marker before the curve's series: a point is offered and picked
// up the same with it as without it.
TEST_F(ThresholdCurveChartTest, APointIsPickedUpWithOrWithoutALiveReading) {
    // Each pass builds its own pad, cubit and chart, and resets them at the end, chart first,
    // since the chart refers to the cubit and the cubit to the pad's device.
    for (const bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "with a reading" : "without a reading");
        start();
        if (reading) {
            ArrowState state;
            state.position = -0.8;
            state.force = 0.9;
            chart->setArrowState(state);
        }
        const QPointF on = at(0.25, 0.375);
        mouse(chart.get(), QEvent::MouseMove, on, Qt::NoButton);
        // Hovering over a point shows the open hand; once dragging, the closed hand.
        EXPECT_EQ(chart->cursor().shape(), Qt::OpenHandCursor);
        press(chart.get(), on);
        const QPointF drop = at(0.5, 0.625);
        for (int step = 1; step <= 5; ++step)
            drag(chart.get(), on + (drop - on) * step / 5.0);
        EXPECT_EQ(cubit->movingPointIndex(), 2);
        EXPECT_EQ(chart->cursor().shape(), Qt::ClosedHandCursor);
        release(chart.get(), drop);
        ASSERT_TRUE(waitSettled(*cubit));
        ASSERT_EQ(commands().size(), 1u);
        EXPECT_EQ(commands()[0].kind, Kind::move);
        EXPECT_EQ(commands()[0].index, 2);
        chart.reset();
        cubit.reset();
        pad.reset();
    }
}

TEST_F(ThresholdCurveChartTest, ALongPressPicksThePointUpAndADragAbandonedByItsEditorSendsNothing) {
    start();
    const QPointF on = at(-0.25, 0.375);
    press(chart.get(), on);
    // The press is held with no movement until the cubit reports point 1 moving, so the pickup
    // comes from the long press alone, waited on for at most 2 s.
    ASSERT_TRUE(spinUntil([&] { return cubit->movingPointIndex() == 1; }, 2s));
    // A single move after the pickup lands the point exactly at the pointer's value.
    drag(chart.get(), at(-0.5, 0.25));
    EXPECT_NEAR(points()[1].position(), -0.5, 1e-12);
    EXPECT_NEAR(points()[1].force(), 0.25, 1e-12);
    release(chart.get(), at(-0.5, 0.25));
    ASSERT_TRUE(waitSettled(*cubit));
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].kind, Kind::move);

    // The page goes away mid-drag: it closes the editor, and the release sends nothing.
    commands().clear();
    press(chart.get(), at(0.25, 0.375));
    drag(chart.get(), at(0.5, 0.5));
    EXPECT_EQ(cubit->movingPointIndex(), 2);
    // close() stands for the page going away. The release after it must send nothing, which is
    // checked once every detached task has ended.
    cubit->close();
    release(chart.get(), at(0.5, 0.5));
    EXPECT_TRUE(spinUntil([] { return vantrelle::detachedTasksRunning() == 0; }));
    EXPECT_TRUE(commands().empty());
}

TEST_F(ThresholdCurveChartTest, KeyboardSelectsAPointAndMovesItOneCommandPerStep) {
    start();
    // No point is selected until a key selects one; the first Right selects point 0.
    EXPECT_EQ(chart->selectedPoint(), -1);
    QTest::keyClick(chart.get(), Qt::Key_Right);
    EXPECT_EQ(chart->selectedPoint(), 0);
    QTest::keyClick(chart.get(), Qt::Key_Right);
    QTest::keyClick(chart.get(), Qt::Key_Right);
    EXPECT_EQ(chart->selectedPoint(), 2);
    // End selects the last point, index 3, and Left steps back to 2. Selection alone sends
    // nothing.
    QTest::keyClick(chart.get(), Qt::Key_End);
    QTest::keyClick(chart.get(), Qt::Key_Left);
    EXPECT_EQ(chart->selectedPoint(), 2);
    EXPECT_TRUE(commands().empty());

    // Shift with an arrow moves the selected point by smallStep. Waiting for the pad between keys
    // keeps each step its own command.
    QTest::keyClick(chart.get(), Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(waitSettled(*cubit));
    QTest::keyClick(chart.get(), Qt::Key_Up, Qt::ShiftModifier);
    ASSERT_TRUE(waitSettled(*cubit));
    const double step = ThresholdCurveChart::smallStep;
    const ArrowThresholdCurvePoint moved(0.25 + step, 0.375);
    const ArrowThresholdCurvePoint lifted(0.25 + step, 0.375 + step);
    EXPECT_EQ(commands(),
              (std::vector<CurveCommand>{{Kind::move, ArrowDirection::left, moved, 2},
                                         {Kind::move, ArrowDirection::left, lifted, 2}}));
    const auto onPad = pad->curve().points[2];
    // With these figures smallStep is 0.01: 0.25 becomes 0.26 and 0.375 becomes 0.385.
    EXPECT_FLOAT_EQ(onPad.position(), 0.26f);
    EXPECT_FLOAT_EQ(onPad.force(), 0.385f);

    // Large steps, each its own command, within the drag's bounds: the point stops a gap
    // short of point 1.
    commands().clear();
    // Shift and Control together give the large step.
    const auto large = Qt::ShiftModifier | Qt::ControlModifier;
    QTest::keyClick(chart.get(), Qt::Key_Up, large);
    // One Up and five Lefts, each waited on, give six commands. Left stops point 2 neighbourGap to
    // the right of point 1 at −0.25.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(waitSettled(*cubit));
        QTest::keyClick(chart.get(), Qt::Key_Left, large);
    }
    ASSERT_TRUE(waitSettled(*cubit));
    EXPECT_EQ(commands().size(), 6u);
    EXPECT_DOUBLE_EQ(points()[2].position(), -0.25 + ArrowThresholdCurveCubit::neighbourGap);
    EXPECT_EQ(pad->curve().points[2].position(), float(points()[2].position()));

    // Focus that came from the keyboard shows, with the selected point ringed.
    showChart();
    chart->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(chart.get()));
    chart->clearFocus();
    // Focus is set with the Tab reason, as if it came from the keyboard. Clearing it first makes
    // sure a focus change actually happens.
    chart->setFocus(Qt::TabFocusReason);
    const QImage focused = render(chart.get(), QStringLiteral("chart-keyboard"));
    // A pixel one in from the left edge at mid-height is checked for the accent-coloured focus
    // frame.
    EXPECT_TRUE(near(focused.pixelColor(1, chart->height() / 2), theme::accent, 24));
    const QPointF selected = at(points()[2].position(), points()[2].force());
    // Nine pixels right of the selected point lies on its ring, checked against the text colour
    // with a tolerance of 40.
    EXPECT_TRUE(near(focused.pixelColor((selected + QPointF(9, 0)).toPoint()), theme::text, 40));
}

// ---- gestures against a pad that answers late -------------------------------------
//
// Input reaches the chart as a user's does: one event at a time with the event loop
// running between them, while the pad takes tens of milliseconds to answer each command.

class ChartOnASlowPadTest : public ThresholdCurveChartTest {
public:
    void startSlow(ThresholdCurve curve = kFourPoints) {
        // The latency is set after start's first load, so that load is not slowed; the chart is
        // then shown.
        start(std::move(curve));
        vantrelle::sim::Faults slow;
        slow.latency = 30ms;
        pad->server.setFaults(slow);
        showChart();
    }
    // One turn of the event loop after each input, as between a user's events.
    static void turn() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    // `repeat` marks the press as an auto-repeat, the way a held key arrives.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QApplication::sendEvent(chart.get(), &down);
        turn();
    }
    void input(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        mouse(chart.get(), type, at, buttons);
        turn();
    }
    // A drag from `from` to `to` in ten moves, the button held.
    void dragAlong(QPointF from, QPointF to) {
        for (int step = 1; step <= 10; ++step)
            input(QEvent::MouseMove, from + (to - from) * step / 10.0, Qt::LeftButton);
    }
    // The pad has everything the chart sent, and the chart shows what the pad holds.
    void expectInStep() {
        // Compared as floats, because the pad keeps single precision.
        ASSERT_TRUE(waitSettled(*cubit));
        const auto onPad = pad->curve().points;
        ASSERT_EQ(onPad.size(), points().size());
        for (std::size_t i = 0; i < onPad.size(); ++i) {
            EXPECT_FLOAT_EQ(onPad[i].position(), float(points()[i].position())) << i;
            EXPECT_FLOAT_EQ(onPad[i].force(), float(points()[i].force())) << i;
        }
    }
};

TEST_F(ChartOnASlowPadTest, KeyboardStepsEditOnlyTheSelectedPoint) {
    startSlow();
    chart->setFocus(Qt::TabFocusReason);
    // Select point 1, step it right, select point 2, lift it: no waiting for the pad.
    key(Qt::Key_Home);
    key(Qt::Key_Right);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right);
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(chart->selectedPoint(), 2);
    expectInStep();
    const double step = ThresholdCurveChart::smallStep;
    EXPECT_EQ(commands(), (std::vector<CurveCommand>{
                              {Kind::move, ArrowDirection::left, {{-0.25 + step, 0.375}}, 1},
                              {Kind::move, ArrowDirection::left, {{0.25, 0.375 + step}}, 2}}));

    // Shift+Right held down, repeating faster than the pad answers.
    commands().clear();
    // Zeroed so that only the key repeats below count.
    pad->device->mostEditsOut = 0;
    int repeats = 0;
    QTimer repeat;
    // A precise timer keeps the presses 20 ms apart, faster than the pad's 30 ms answers.
    repeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        // The first press is not a repeat; every later one is.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier, QString(), repeats > 0);
        QApplication::sendEvent(chart.get(), &down);
        if (++repeats == 25)
            repeat.stop();
    });
    repeat.start(20);
    ASSERT_TRUE(spinUntil([&] { return repeats == 25; }, 10s));
    expectInStep();
    // Never more than one edit out at once, so steps that queue behind it go out merged, giving
    // fewer than 25 commands.
    EXPECT_EQ(pad->device->mostEditsOut, 1);
    EXPECT_LT(commands().size(), 25u) << "waiting steps of one point go out as one";
    EXPECT_TRUE(std::all_of(commands().begin(), commands().end(),
                            [](const auto& c) { return c.kind == Kind::move && c.index == 2; }));
    // The pad keeps single precision: a copy read back from it is as near as that.
    EXPECT_NEAR(points()[2].position(), 0.25 + 25 * step, 1e-6);
    EXPECT_NEAR(points()[1].position(), -0.25 + step, 1e-6) << "its neighbour stays";
}

// One way a drag can end without its release, run once per case by the test below.
struct CutShortCase {
    const char* name;
    // Ends the first drag without its release.
    std::function<void(ChartOnASlowPadTest&, QWidget*, QPointF)> cut;
};

TEST_F(ChartOnASlowPadTest, ADragCutShortIsCancelledAndTheNextDragMovesItsOwnPoint) {
    // The third case does nothing, so the next press arrives while the first drag is still open.
    const CutShortCase cases[] = {
        {"the chart hidden and shown again",
         [](ChartOnASlowPadTest&, QWidget* chart, QPointF) {
             chart->hide();
             QCoreApplication::processEvents();
             chart->show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(chart));
         }},
        {"the release lost: the pointer moves with no button held",
         [](ChartOnASlowPadTest& test, QWidget*, QPointF at) {
             // The pointer moves with no button held, which is how a lost release shows.
             test.input(QEvent::MouseMove, at + QPointF(4, 0), Qt::NoButton);
         }},
        {"a new press while the drag is open", [](ChartOnASlowPadTest&, QWidget*, QPointF) {}},
    };
    for (const CutShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        startSlow();
        const auto before = points();

        // Point 1 dragged down and cut short.
        const QPointF first = at(-0.25, 0.375);
        input(QEvent::MouseButtonPress, first, Qt::LeftButton);
        const QPointF firstDrop = at(-0.5, 0.125);
        dragAlong(first, firstDrop);
        EXPECT_EQ(cubit->movingPointIndex(), 1);
        // The first drag is left without a release, with point 1 away from where the pad holds it.
        c.cut(*this, chart.get(), firstDrop);

        // The next drag, of point 2, moves point 2 and nothing else.
        const QPointF second = at(0.25, 0.375);
        input(QEvent::MouseButtonPress, second, Qt::LeftButton);
        // The second press has already put point 1 back at the pad's value, before the second drag
        // moves anything.
        EXPECT_EQ(points()[1], before[1]) << "back where the pad has it";
        const QPointF secondDrop = at(0.5, 0.75);
        dragAlong(second, secondDrop);
        EXPECT_EQ(cubit->movingPointIndex(), 2);
        input(QEvent::MouseButtonRelease, secondDrop, Qt::NoButton);
        expectInStep();
        ASSERT_EQ(commands().size(), 1u);
        EXPECT_EQ(commands()[0].kind, Kind::move);
        EXPECT_EQ(commands()[0].index, 2);
        EXPECT_EQ(points()[1], before[1]);
        // Checked within a hundredth, since the drop passes through whole pixels and the pad's
        // single precision.
        EXPECT_NEAR(points()[2].position(), 0.5, 0.01);
        EXPECT_NEAR(points()[2].force(), 0.75, 0.01);
        chart.reset();
        cubit.reset();
        pad.reset();
    }
}

TEST_F(ChartOnASlowPadTest, EscapeCancelsADrag) {
    startSlow();
    const auto before = points();
    const QPointF on = at(0.25, 0.375);
    input(QEvent::MouseButtonPress, on, Qt::LeftButton);
    dragAlong(on, at(0.5, 0.75));
    // Escape ends the drag at once. The release afterwards sends nothing, and point 2 is back at
    // its earlier value.
    key(Qt::Key_Escape);
    EXPECT_EQ(cubit->movingPointIndex(), -1);
    input(QEvent::MouseButtonRelease, at(0.5, 0.75), Qt::NoButton);
    EXPECT_EQ(points(), before);
    expectInStep();
    EXPECT_TRUE(commands().empty());
}

TEST_F(ChartOnASlowPadTest, APressOnFreeGroundAddsAPointAndItsDragMovesNothing) {
    startSlow();
    const QPointF free = at(-0.625, 0.75);
    input(QEvent::MouseButtonPress, free, Qt::LeftButton);
    // The pad takes the point while the button is still down; the drag comes after.
    ASSERT_TRUE(spinUntil([&] { return loaded(*cubit) && points().size() == 5u; }));
    const auto added = points();
    // Dragging from the spot where a point was just added does not pick that point up.
    dragAlong(free, at(-0.375, 0.25));
    EXPECT_EQ(cubit->movingPointIndex(), -1);
    input(QEvent::MouseButtonRelease, at(-0.375, 0.25), Qt::NoButton);
    expectInStep();
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].kind, Kind::add);
    EXPECT_EQ(points(), added);

    // Held still past the long-press delay, it picks nothing up either.
    commands().clear();
    const QPointF elsewhere = at(0.625, 0.875);
    input(QEvent::MouseButtonPress, elsewhere, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return loaded(*cubit) && points().size() == 6u; }));
    bool overdue = false;
    // The flag is set by a 700 ms single shot parented to the chart. Spinning until it fires keeps
    // the event loop, and with it any timer the chart started, running while the button stays
    // down.
    QTimer::singleShot(700, chart.get(), [&] { overdue = true; });
    ASSERT_TRUE(spinUntil([&] { return overdue; }));
    dragAlong(elsewhere, at(0.75, 0.5));
    EXPECT_EQ(cubit->movingPointIndex(), -1);
    input(QEvent::MouseButtonRelease, at(0.75, 0.5), Qt::NoButton);
    expectInStep();
    // Only the add from the press; the hold and the drag send nothing.
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(ThresholdCurveChartTest, TheLiveMarkerRepaintsOnlyItsOldAndNewPlaceOncePerReading) {
    start();
    showChart();
    ArrowState state;
    state.position = -0.5;
    state.force = 0.2;
    chart->setArrowState(state);
    // The first marker's repaint is handled here, so the paint log records only the change that
    // follows.
    QApplication::processEvents();
    PaintLog paints(chart.get());

    const QRect before = chart->markerRect().toAlignedRect();
    state.position = 0.5;
    state.force = 0.7;
    state.pressed = true;
    chart->setArrowState(state);
    // The second, identical reading must not add a paint or widen the region.
    chart->setArrowState(state); // the same reading again changes nothing
    const QRect after = chart->markerRect().toAlignedRect();
    ASSERT_TRUE(spinUntil([&] { return !paints.regions.empty(); }, 2s));
    QApplication::processEvents();
    ASSERT_EQ(paints.regions.size(), 1u);
    // A single paint covering exactly the union of the marker's old and new rectangles.
    EXPECT_EQ(paints.regions[0], QRegion(before) + QRegion(after));

    const QImage image = render(chart.get(), QStringLiteral("chart-marker-pressed"));
    EXPECT_TRUE(near(image.pixelColor(at(0.5, 0.7).toPoint()), kGreen));
    state.pressed = false;
    chart->setArrowState(state);
    // Under the green fills above the curve: red still, if tinted.
    const QColor released = render(chart.get(), QStringLiteral("chart-marker-released"))
                                .pixelColor(at(0.5, 0.7).toPoint());
    // Red is checked by margin, not exact colour: at least 80 more red than green.
    EXPECT_GT(released.red(), released.green() + 80) << released.name().toStdString();
}

TEST_F(ThresholdCurveChartTest, ShowsProgressWhileLoadingAndATextWhenLoadingFailed) {
    start();
    // Any visible child widget counts as busy. After a failed load the chart is expected to show
    // no child, only its own text.
    const auto busy = [&] {
        const auto children = chart->findChildren<QWidget*>();
        return std::any_of(children.begin(), children.end(),
                           [&](QWidget* child) { return child->isVisibleTo(chart.get()); });
    };
    EXPECT_FALSE(busy());
    // Progress shows at once, before the pad has answered.
    cubit->reload();
    EXPECT_TRUE(busy());
    render(chart.get(), QStringLiteral("chart-loading"));
    ASSERT_TRUE(waitSettled(*cubit));
    EXPECT_FALSE(busy());

    // Log output is discarded while the pad refuses every request.
    vantrelle::ScopedLogSink quiet([](const QString&) {});
    vantrelle::sim::Faults refuse;
    // A busy rate of 1 makes the pad answer every request as busy, so the reload fails.
    refuse.busyRate = 1;
    pad->server.setFaults(refuse);
    cubit->reload();
    ASSERT_TRUE(spinUntil(
        [&] { return std::holds_alternative<ArrowThresholdCurveLoadFailure>(cubit->state()); }));
    EXPECT_FALSE(busy());
    const QImage failed = render(chart.get(), QStringLiteral("chart-failed"));
    // White text across the middle of an otherwise empty plot.
    const QRect middle = chart->plotRect().toRect().adjusted(300, 150, -300, -150);
    int bright = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
            bright += qGray(failed.pixel(x, y)) > 200;
    // More than 50 pixels in that middle have a gray level above 200, i.e. the text was drawn.
    EXPECT_GT(bright, 50);
}

} // namespace
