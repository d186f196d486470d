#include "curve_pad.h"
#include "console/device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/log.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::devices;
using vantrelle::console::testing::CurveCommand;
using vantrelle::console::testing::CurvePad;
using vantrelle::console::testing::loaded;
using vantrelle::console::testing::waitSettled;
using vantrelle::sim::ThresholdCurve;
using vantrelle::testing::runTask;
using vantrelle::testing::spinFor;
using vantrelle::testing::spinUntil;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Kind = CurveCommand::Kind;

// Values with exact binary forms, so the pad's single-precision copy equals ours.
const ThresholdCurve kFourPoints{
    0.0625f, 0.125f, {{-1, 0.5}, {-0.25, 0.375}, {0.25, 0.375}, {1, 0.5}}};

ArrowThresholdCurvePoint point(double position, double force) {
    return {position, force};
}

// The editor's copy, rounded to the pad's single precision, is what the pad holds.
void expectSameAsPad(const ArrowThresholdCurveCubit& cubit, CurvePad& pad) {
    const auto onPad = pad.curve().points;
    const auto& mine = loaded(cubit)->points;
    ASSERT_EQ(mine.size(), onPad.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(float(mine[i].position()), float(onPad[i].position())) << i;
        EXPECT_EQ(float(mine[i].force()), float(onPad[i].force())) << i;
    }
}

bool waitLoaded(const ArrowThresholdCurveCubit& cubit) {
    return spinUntil([&] { return loaded(cubit) != nullptr; }, 5s);
}

// Every state the holder emits, with the time since the log began.
class StateLog {
public:
    explicit StateLog(ArrowThresholdCurveCubit& cubit) {
        m_clock.start();
        QObject::connect(&cubit, &CubitBase::stateChanged, &m_context, [this, &cubit] {
            entries.push_back({m_clock.elapsed(), cubit.state()});
        });
    }
    struct Entry {
        qint64 at;
        ArrowThresholdCurveState state;
    };
    std::vector<Entry> entries;

private:
    QElapsedTimer m_clock;
    QObject m_context;
};

class LogLines {
public:
    QStringList lines;

private:
    vantrelle::ScopedLogSink m_sink{[this](const QString& line) { lines << line; }};
};

// A pad and an editor that has loaded the pad's left curve.
struct Editor {
    explicit Editor(ThresholdCurve left = kFourPoints) : pad(std::move(left)) {
        if (pad.ready()) {
            cubit = std::make_unique<ArrowThresholdCurveCubit>(pad.device);
            ok = waitLoaded(*cubit);
        }
    }
    const std::vector<ArrowThresholdCurvePoint>& points() const { return loaded(*cubit)->points; }

    CurvePad pad;
    std::unique_ptr<ArrowThresholdCurveCubit> cubit;
    bool ok = false;
};

} // namespace

TEST(ArrowThresholdCurveCubit, LoadsTheLeftCurveAfterThePauseAndFollowsTheDirection) {
    ThresholdCurve left = kFourPoints;
    CurvePad pad(left);
    ASSERT_TRUE(pad.ready());

    QElapsedTimer clock;
    clock.start();
    ArrowThresholdCurveCubit cubit(pad.device);
    EXPECT_EQ(cubit.direction(), ArrowDirection::left);
    EXPECT_EQ(cubit.movingPointIndex(), -1);
    EXPECT_TRUE(std::holds_alternative<ArrowThresholdCurveLoadInProgress>(cubit.state()));
    ASSERT_TRUE(waitLoaded(cubit));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(*loaded(cubit), pad.curve(ArrowDirection::left));
    ASSERT_EQ(loaded(cubit)->points.size(), 4u);
    EXPECT_EQ(loaded(cubit)->topHysteresis, 0.125);

    // The arrow read is the one in effect when the pause ends: two quick changes read
    // the last arrow twice, never the one in between.
    pad.device->curveReads = 0;
    cubit.updateDirection(ArrowDirection::down);
    cubit.updateDirection(ArrowDirection::right);
    EXPECT_TRUE(std::holds_alternative<ArrowThresholdCurveLoadInProgress>(cubit.state()));
    EXPECT_EQ(cubit.direction(), ArrowDirection::right);
    ASSERT_TRUE(spinUntil([&] { return pad.device->curveReads == 2 && loaded(cubit); }));
    EXPECT_EQ(*loaded(cubit), pad.curve(ArrowDirection::right));
    EXPECT_NE(*loaded(cubit), pad.curve(ArrowDirection::left));
}

TEST(ArrowThresholdCurveCubit, AFailedLoadShowsItsCauseAndTheNextLoadRecovers) {
    CurvePad pad;
    ASSERT_TRUE(pad.ready());
    vantrelle::sim::Faults busy;
    busy.busyRate = 1.0;
    pad.server.setFaults(busy);
    LogLines log;

    ArrowThresholdCurveCubit cubit(pad.device);
    ASSERT_TRUE(spinUntil(
        [&] { return std::holds_alternative<ArrowThresholdCurveLoadFailure>(cubit.state()); }));
    const QString message = QStringLiteral("Failed to load arrow threshold curve! Cause: "
                                           "NackException: NACK { code: 0x5 desc: Busy");
    EXPECT_EQ(std::get<ArrowThresholdCurveLoadFailure>(cubit.state()).message, message);
    EXPECT_EQ(log.lines, QStringList{message});
    // Nothing can be edited meanwhile.
    cubit.addPoint(0.1, 0.5);
    cubit.movePointStart(1);
    cubit.movePoint(0.1, 0.5);
    cubit.movePointEnd();
    EXPECT_TRUE(pad.device->commands.empty());

    pad.server.setFaults({});
    cubit.updateDirection(ArrowDirection::up);
    ASSERT_TRUE(waitLoaded(cubit));
    EXPECT_EQ(*loaded(cubit), pad.curve(ArrowDirection::up));
}

struct AddCase {
    const char* name;
    double position;
    double force;
    int index; // where the point is sent; -1 when nothing is sent
};

TEST(ArrowThresholdCurveCubit, AddSendsThePointWithItsInsertionIndex) {
    // A middle point at 0 with room on both sides, so that only the same-position case
    // is refused by the pad (it keeps points 0.035 apart).
    const ThresholdCurve curve{0.0625f, 0.125f, {{-0.5, 0.5}, {0, 0.25}, {0.5, 0.5}}};
    // The cases run on one pad in this order, each on the curve the ones before left.
    const AddCase cases[] = {
        {"before every point", -1.0, 0.0, 0},  // -1, -0.5, 0, 0.5
        {"between two points", 0.25, 0.75, 3}, // -1, -0.5, 0, 0.25, 0.5
        {"after every point", 1.0, 1.0, 5},    // -1, -0.5, 0, 0.25, 0.5, 1
        {"at the same position as a point goes after it", 0.0, 0.625, 3},
        {"position beyond the right end", 1.0001, 0.5, -1},
        {"position beyond the left end", -1.0001, 0.5, -1},
        {"force above one", 0.75, 1.0001, -1},
        {"force below zero", 0.75, -0.0001, -1},
        {"position not a number", kNaN, 0.5, -1},
        {"force not a number", 0.75, kNaN, -1},
    };
    Editor editor(curve);
    ASSERT_TRUE(editor.ok);
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto& commands = editor.pad.device->commands;
        commands.clear();
        const auto before = editor.points();
        editor.cubit->addPoint(c.position, c.force);
        if (c.index < 0) {
            EXPECT_TRUE(commands.empty());
            EXPECT_EQ(editor.points(), before);
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0], (CurveCommand{Kind::add, ArrowDirection::left,
                                             point(c.position, c.force), c.index}));
        // Accepted adds are mirrored; the refused one is read back. Either way the
        // editor ends up with the pad's curve, and the next case starts from it.
        ASSERT_TRUE(waitSettled(*editor.cubit));
        EXPECT_EQ(*loaded(*editor.cubit), editor.pad.curve());
        if (c.position == 0.0)
            EXPECT_EQ(editor.points(), before);
        else
            EXPECT_EQ(editor.points()[c.index], point(c.position, c.force));
    }
}

// A drag of point `index` asked to go to `request` ends at `expected`, or stays where it
// was when `expected` is empty.
struct DragCase {
    const char* name;
    const ThresholdCurve* curve;
    int index;
    QPointF request;
    std::optional<QPointF> expected;
};

TEST(ArrowThresholdCurveCubit, ADraggedPointKeepsItsBoundsAndTheForceRange) {
    const ThresholdCurve one{0.0625f, 0.125f, {{0, 0.5}}};
    const ThresholdCurve two{0.0625f, 0.125f, {{-0.5, 0.5}, {0.5, 0.5}}};
    // The middle point's neighbours are closer than two gaps: its bounds cross.
    const ThresholdCurve crowded{
        0.0625f, 0.125f, {{0, 0.125}, {0.0390625, 0.875}, {0.0625, 0.125}}};
    // The last but one point lies within a gap of the right end.
    const ThresholdCurve edge{0.0625f, 0.125f, {{-1, 0.5}, {0.984375, 0.125}, {1, 0.5}}};
    const ThresholdCurve* four = &kFourPoints;
    constexpr double gap = ArrowThresholdCurveCubit::neighbourGap;
    // Expected bounds are computed as the editor computes them, from the same doubles.
    const DragCase cases[] = {
        {"first point stops at the left end", four, 0, {-1.5, 0.5}, QPointF(-1.0, 0.5)},
        {"first point stops short of the second",
         four,
         0,
         {0.0, 0.875},
         QPointF(-0.25 - gap, 0.875)},
        {"last point stops short of the last but one",
         four,
         3,
         {0.0, 0.875},
         QPointF(0.25 + gap, 0.875)},
        {"last point stops at the right end", four, 3, {1.5, 0.5}, QPointF(1.0, 0.5)},
        {"interior point moves freely between the gaps",
         four,
         1,
         {-0.5, 0.25},
         QPointF(-0.5, 0.25)},
        {"interior point stops short of its left neighbour",
         four,
         1,
         {-2.0, 0.875},
         QPointF(-1.0 + gap, 0.875)},
        {"interior point stops short of its right neighbour",
         four,
         1,
         {0.75, 0.875},
         QPointF(0.25 - gap, 0.875)},
        {"force above the plot is one", four, 1, {-0.5, 1.7}, QPointF(-0.5, 1.0)},
        {"force below the plot is zero", four, 2, {0.5, -0.3}, QPointF(0.5, 0.0)},
        {"force not a number is one", four, 1, {-0.5, kNaN}, QPointF(-0.5, 1.0)},
        {"position not a number is the upper bound",
         four,
         1,
         {kNaN, 0.25},
         QPointF(0.25 - gap, 0.25)},
        {"single point goes to the bottom-left corner", &one, 0, {-3.0, -1.0}, QPointF(-1.0, 0.0)},
        {"single point goes to the top-right corner", &one, 0, {3.0, 3.0}, QPointF(1.0, 1.0)},
        {"single point moves anywhere inside", &one, 0, {-0.75, 0.25}, QPointF(-0.75, 0.25)},
        {"second of two points is never merged into the first",
         &two,
         1,
         {-0.5, 0.5},
         QPointF(-0.5 + gap, 0.5)},
        {"first of two points is never merged into the second",
         &two,
         0,
         {0.5, 0.5},
         QPointF(0.5 - gap, 0.5)},
        {"crossed bounds: below both gives the lower bound",
         &crowded,
         1,
         {-1.0, 0.875},
         QPointF(0.0 + gap, 0.875)},
        {"crossed bounds: above both gives the upper bound",
         &crowded,
         1,
         {1.0, 0.875},
         QPointF(0.0625 - gap, 0.875)},
        {"crossed bounds: between them gives the lower bound",
         &crowded,
         1,
         {0.03, 0.875},
         QPointF(0.0 + gap, 0.875)},
        {"crossed bounds: at the lower bound gives the upper bound",
         &crowded,
         1,
         {0.0 + gap, 0.875},
         QPointF(0.0625 - gap, 0.875)},
        {"a bound past the axis end leaves the point alone", &edge, 2, {0.5, 0.5}, std::nullopt},
    };
    std::map<const ThresholdCurve*, std::unique_ptr<Editor>> editors; // one pad per curve
    const auto editorFor = [&](const ThresholdCurve* curve) -> Editor& {
        auto& slot = editors[curve];
        if (!slot)
            slot = std::make_unique<Editor>(*curve);
        return *slot;
    };
    // Restoring a point its crossed or impossible bounds do not allow is refused by the
    // pad, which is logged.
    LogLines quiet;

    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editor& editor = editorFor(c.curve);
        ASSERT_TRUE(editor.ok);
        ArrowThresholdCurveCubit& cubit = *editor.cubit;
        const auto before = editor.points();
        StateLog states(cubit);
        editor.pad.device->commands.clear();

        cubit.movePointStart(c.index);
        EXPECT_EQ(cubit.movingPointIndex(), c.index);
        cubit.movePoint(c.request.x(), c.request.y());
        EXPECT_TRUE(editor.pad.device->commands.empty()) << "nothing goes to the pad mid-drag";
        auto after = before;
        if (c.expected)
            after[c.index] = point(c.expected->x(), c.expected->y());
        EXPECT_EQ(editor.points(), after);
        EXPECT_EQ(states.entries.size(), after != before ? 1u : 0u);

        // Back to where it was, so that the next case on this curve starts from the
        // pad's curve; the end of the drag sends that place (or the pad refuses it and
        // the curve is read back).
        cubit.movePoint(before[c.index].position(), before[c.index].force());
        cubit.movePointEnd();
        ASSERT_TRUE(waitSettled(cubit));
        EXPECT_EQ(editor.points(), before);
    }
}

TEST(ArrowThresholdCurveCubit, OneMoveCommandAtTheEndOfADragAndThePadKeepsThePoint) {
    Editor editor;
    ASSERT_TRUE(editor.ok);
    ArrowThresholdCurveCubit& cubit = *editor.cubit;
    cubit.movePointStart(2);
    for (double step = 0; step <= 1.0; step += 0.125)
        cubit.movePoint(0.25 + step * 0.5, 0.375 + step * 0.25);
    cubit.movePoint(2.0, 0.75); // stops a gap short of the last point
    EXPECT_TRUE(editor.pad.device->commands.empty());

    // The drag is over at its end; a second one starts at once and waits its turn.
    cubit.movePointEnd();
    EXPECT_EQ(cubit.movingPointIndex(), -1);
    cubit.movePointStart(1);
    EXPECT_EQ(cubit.movingPointIndex(), 1);
    cubit.movePoint(-0.5, 0.25);
    cubit.movePointEnd();
    ASSERT_TRUE(waitSettled(cubit));
    const double dropped = 1.0 - ArrowThresholdCurveCubit::neighbourGap;
    const std::vector<CurveCommand> sent{
        {Kind::move, ArrowDirection::left, point(dropped, 0.75), 2},
        {Kind::move, ArrowDirection::left, point(-0.5, 0.25), 1}};
    EXPECT_EQ(editor.pad.device->commands, sent);
    EXPECT_EQ(editor.pad.device->mostEditsOut, 1);
    EXPECT_EQ(editor.pad.curve().points[2], point(float(dropped), 0.75));
    EXPECT_EQ(editor.pad.curve().points[1], point(-0.5, 0.25));

    // The end of a drag that never started sends nothing.
    cubit.movePoint(0.1, 0.1);
    cubit.movePointEnd();
    EXPECT_EQ(editor.pad.device->commands.size(), 2u);
}

TEST(ArrowThresholdCurveCubit, ACancelledDragPutsThePointBackAndSendsNothing) {
    Editor editor;
    ASSERT_TRUE(editor.ok);
    ArrowThresholdCurveCubit& cubit = *editor.cubit;
    const auto before = editor.points();

    cubit.movePointStart(1);
    cubit.movePoint(-0.5, 0.8);
    cubit.movePointCancel();
    EXPECT_EQ(cubit.movingPointIndex(), -1);
    EXPECT_EQ(editor.points(), before);

    // A drag whose release never came is cancelled by the next one, which alone is sent.
    cubit.movePointStart(1);
    cubit.movePoint(-0.5, 0.8);
    cubit.movePointStart(2);
    EXPECT_EQ(editor.points()[1], before[1]);
    cubit.movePoint(0.5, 0.25);
    cubit.movePointEnd();
    ASSERT_TRUE(waitSettled(cubit));
    EXPECT_EQ(editor.pad.device->commands,
              (std::vector<CurveCommand>{{Kind::move, ArrowDirection::left, point(0.5, 0.25), 2}}));
    EXPECT_EQ(editor.pad.curve().points[1], before[1]);
    EXPECT_EQ(*loaded(cubit), editor.pad.curve());

    // Cancelled after a reload during the drag: back to the point the pad gave then.
    editor.pad.device->commands.clear();
    cubit.movePointStart(2);
    runTask(editor.pad.pad->moveArrowThresholdPoint(ArrowDirection::left, point(0.625, 0.125), 2));
    cubit.reload();
    ASSERT_TRUE(waitLoaded(cubit));
    cubit.movePoint(0.75, 0.9);
    cubit.movePointCancel();
    EXPECT_EQ(editor.points()[2], point(0.625, 0.125));
    EXPECT_TRUE(editor.pad.device->commands.empty());
}

// A pad that answers after a while, so that the user's next edit comes while one is out.
struct SlowEditor : Editor {
    SlowEditor() {
        vantrelle::sim::Faults slow;
        slow.latency = 30ms;
        pad.server.setFaults(slow);
    }
};

TEST(ArrowThresholdCurveCubit, StepsWhileAMoveIsOutWaitAndAHeldKeySendsOnlyTheLatestPlace) {
    SlowEditor editor;
    ASSERT_TRUE(editor.ok);
    ArrowThresholdCurveCubit& cubit = *editor.cubit;
    auto& commands = editor.pad.device->commands;

    // A step of point 1, then at once one of point 2: each edits its own point.
    cubit.stepPoint(1, 0.01, 0);
    cubit.stepPoint(2, 0, 0.01);
    ASSERT_TRUE(waitSettled(cubit));
    EXPECT_EQ(commands, (std::vector<CurveCommand>{
                            {Kind::move, ArrowDirection::left, point(-0.24, 0.375), 1},
                            {Kind::move, ArrowDirection::left, point(0.25, 0.385), 2}}));

    // Twenty steps of one point while the first is out: one move out, the latest after it.
    commands.clear();
    for (int i = 0; i < 20; ++i)
        cubit.stepPoint(2, 0.01, 0);
    ASSERT_TRUE(waitSettled(cubit));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].index, 2);
    EXPECT_NEAR(commands[1].point->position(), 0.45, 1e-9);
    EXPECT_EQ(editor.pad.device->mostEditsOut, 1);
    expectSameAsPad(cubit, editor.pad);

    // A step never removes: it stops a gap short of the neighbour, whatever the force.
    commands.clear();
    for (int i = 0; i < 80; ++i)
        cubit.stepPoint(2, -0.01, 0);
    ASSERT_TRUE(waitSettled(cubit));
    EXPECT_EQ(editor.points().size(), 4u);
    EXPECT_NEAR(editor.points()[2].position(), -0.24 + ArrowThresholdCurveCubit::neighbourGap, 1e-9);
    EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                             [](const auto& c) { return c.kind != Kind::move || c.index != 2; }));
    expectSameAsPad(cubit, editor.pad);
}

TEST(ArrowThresholdCurveCubit, EditsMadeWhileAnAddIsOutFollowTheIndicesItShifts) {
    SlowEditor editor;
    ASSERT_TRUE(editor.ok);
    ArrowThresholdCurveCubit& cubit = *editor.cubit;

    // An add at the left end, and before the pad has answered, a drag of point 2 (at
    // 0.25) and a step of point 3: on the pad they are points 3 and 4 by then.
    cubit.addPoint(-0.75, 0.25);
    cubit.movePointStart(2);
    cubit.movePoint(0.5, 0.625);
    cubit.movePointEnd();
    cubit.stepPoint(3, -0.01, 0);
    ASSERT_TRUE(waitSettled(cubit));
    EXPECT_EQ(editor.pad.device->commands,
              (std::vector<CurveCommand>{
                  {Kind::add, ArrowDirection::left, point(-0.75, 0.25), 1},
                  {Kind::move, ArrowDirection::left, point(0.5, 0.625), 3},
                  {Kind::move, ArrowDirection::left, point(0.99, 0.5), 4}}));
    const std::vector<ArrowThresholdCurvePoint> expected{
        point(-1, 0.5), point(-0.75, 0.25), point(-0.25, 0.375), point(0.5, 0.625),
        point(0.99, 0.5)};
    EXPECT_EQ(editor.points(), expected);
    expectSameAsPad(cubit, editor.pad);
}

// Dragging point 1 (at -0.25, force 0.375) right onto its neighbour at 0.25 stops it at
// 0.215, 0.035 from the neighbour; `lift` is the force difference that remains there.
struct MergeCase {
    const char* name;
    double lift;
    bool merges;
};

TEST(ArrowThresholdCurveCubit, AnInteriorPointMergesOnlyWithinTheMergeDistance) {
    // sqrt(0.05² − 0.035²) ≈ 0.0357: the most force difference that still merges at the gap.
    const MergeCase cases[] = {
        {"same force", 0.0, true},
        {"just within above", 0.0356, true},
        {"just within below", -0.0356, true},
        {"just beyond above", 0.0358, false},
        {"clearly different force", 0.25, false},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        ASSERT_TRUE(editor.ok);
        ArrowThresholdCurveCubit& cubit = *editor.cubit;
        const auto before = editor.points();
        cubit.movePointStart(1);
        cubit.movePoint(0.5, 0.375 + c.lift);
        auto& commands = editor.pad.device->commands;
        if (!c.merges) {
            EXPECT_EQ(cubit.movingPointIndex(), 1);
            EXPECT_EQ(editor.points()[1],
                      point(0.25 - ArrowThresholdCurveCubit::neighbourGap, 0.375 + c.lift));
            EXPECT_TRUE(commands.empty());
            continue;
        }
        EXPECT_EQ(cubit.movingPointIndex(), -1);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0], (CurveCommand{Kind::remove, ArrowDirection::left, std::nullopt, 1}));
        ASSERT_TRUE(spinUntil([&] { return editor.points().size() == 3; }));
        EXPECT_EQ(editor.points(), (std::vector{before[0], before[2], before[3]}));

        // The rest of that drag changes nothing and its end sends nothing.
        StateLog states(cubit);
        cubit.movePoint(-0.5, 0.9);
        cubit.movePointEnd();
        ASSERT_TRUE(waitSettled(cubit));
        EXPECT_TRUE(states.entries.empty());
        EXPECT_EQ(commands.size(), 1u);
        EXPECT_EQ(*loaded(cubit), editor.pad.curve());
    }
}

// How each kind of edit gets refused: the editor's copy has gone out of step with the
// pad, whose curve was changed behind its back.
struct RefusalCase {
    const char* name;
    std::function<void(Editor&)> prepare;
    std::function<void(ArrowThresholdCurveCubit&)> edit;
    QString logLine;
};

TEST(ArrowThresholdCurveCubit, ARefusedEditIsLoggedAndTheCurveIsReadBackAfterThePause) {
    const QString outOfRange = QStringLiteral("NackException: NACK { code: 0x7 desc: Out of range");
    const auto removeOnPad = [](Editor& editor, int index) {
        runTask(editor.pad.pad->removeArrowThresholdPoint(ArrowDirection::left, index));
    };
    const RefusalCase cases[] = {
        {"add too close to a point", [](Editor&) {},
         [](ArrowThresholdCurveCubit& cubit) { cubit.addPoint(0.25, 0.75); },
         QStringLiteral("Failed to add arrow threshold point! Cause: ") + outOfRange},
        {"move of a point the pad no longer has", [&](Editor& editor) { removeOnPad(editor, 3); },
         [](ArrowThresholdCurveCubit& cubit) {
             cubit.movePointStart(3);
             cubit.movePoint(0.75, 0.5);
             cubit.movePointEnd();
         },
         QStringLiteral("Failed to move arrow threshold point! Cause: ") + outOfRange},
        {"removal of a point the pad no longer has",
         [&](Editor& editor) {
             removeOnPad(editor, 3);
             removeOnPad(editor, 2);
         },
         [](ArrowThresholdCurveCubit& cubit) {
             cubit.movePointStart(2);
             cubit.movePoint(-0.25, 0.375); // onto point 1
         },
         QStringLiteral("Failed to remove arrow threshold point! Cause: ") + outOfRange},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        ASSERT_TRUE(editor.ok);
        ArrowThresholdCurveCubit& cubit = *editor.cubit;
        c.prepare(editor);
        const ArrowThresholdCurve padCurve = editor.pad.curve();
        LogLines log;
        StateLog states(cubit);

        c.edit(cubit);
        ASSERT_TRUE(
            waitSettled(cubit) && !states.entries.empty() &&
            std::holds_alternative<ArrowThresholdCurveLoadSuccess>(states.entries.back().state));
        EXPECT_EQ(log.lines, QStringList{c.logLine});
        EXPECT_EQ(*loaded(cubit), padCurve);

        // The read-back starts with the refusal and takes at least the pause.
        const auto& entries = states.entries;
        ASSERT_GE(entries.size(), 2u);
        const auto& reload = entries[entries.size() - 2];
        EXPECT_TRUE(std::holds_alternative<ArrowThresholdCurveLoadInProgress>(reload.state));
        EXPECT_GE(entries.back().at - reload.at, 250);
        EXPECT_EQ(cubit.movingPointIndex(), -1);
    }
}

TEST(ArrowThresholdCurveCubit, ADragSurvivesAReloadAndAppliesToThePointAtItsIndex) {
    Editor editor;
    ASSERT_TRUE(editor.ok);
    ArrowThresholdCurveCubit& cubit = *editor.cubit;

    // The reloaded curve still has the point: the drag carries on with it.
    cubit.movePointStart(2);
    cubit.reload();
    cubit.movePoint(0.5, 0.5); // ignored while loading
    EXPECT_TRUE(std::holds_alternative<ArrowThresholdCurveLoadInProgress>(cubit.state()));
    ASSERT_TRUE(waitLoaded(cubit));
    EXPECT_EQ(cubit.movingPointIndex(), 2);
    cubit.movePoint(0.5, 0.5);
    EXPECT_EQ(editor.points()[2], point(0.5, 0.5));
    cubit.movePointEnd();
    ASSERT_TRUE(waitSettled(cubit));
    EXPECT_EQ(editor.pad.curve().points[2], point(0.5, 0.5));

    // The reloaded curve has lost the point: moves are ignored and the end only clears
    // the drag.
    editor.pad.device->commands.clear();
    cubit.movePointStart(3);
    runTask(editor.pad.pad->removeArrowThresholdPoint(ArrowDirection::left, 3));
    cubit.reload();
    ASSERT_TRUE(waitLoaded(cubit));
    const auto reloaded = editor.points();
    ASSERT_EQ(reloaded.size(), 3u);
    cubit.movePoint(0.9, 0.9);
    EXPECT_EQ(editor.points(), reloaded);
    cubit.movePointEnd();
    EXPECT_EQ(cubit.movingPointIndex(), -1);
    EXPECT_TRUE(editor.pad.device->commands.empty());
}

TEST(ArrowThresholdCurveCubit, ClosingDropsWhatArrivesLaterAndSendsNothingMore) {
    CurvePad pad;
    ASSERT_TRUE(pad.ready());
    const auto padPoints = [&] {
        return pad.server.pad().curve(vantrelle::sim::Arrow::left).points;
    };

    // Closed and destroyed during the pause before the first read: the pad is never asked.
    auto* early = new ArrowThresholdCurveCubit(pad.device);
    spinFor(100ms);
    early->close();
    delete early;
    ASSERT_TRUE(spinUntil([] { return vantrelle::detachedTasksRunning() == 0; }));
    EXPECT_EQ(pad.device->curveReads, 0);

    // Closed while an add is out: its answer changes nothing, and nothing more is sent.
    auto cubit = std::make_unique<ArrowThresholdCurveCubit>(pad.device);
    ASSERT_TRUE(waitLoaded(*cubit));
    const ArrowThresholdCurveState shown = cubit->state();
    vantrelle::sim::Faults slow;
    slow.latency = 50ms;
    pad.server.setFaults(slow);
    StateLog states(*cubit);
    cubit->addPoint(0.75, 0.5);
    cubit->movePointStart(1);
    cubit->close();
    cubit->movePoint(-0.6, 0.1);
    cubit->movePointEnd();
    cubit->reload();
    ASSERT_TRUE(spinUntil([] { return vantrelle::detachedTasksRunning() == 0; }));
    EXPECT_EQ(padPoints().size(), 5u) << "the add that was already out";
    EXPECT_EQ(pad.device->commands.size(), 1u);
    EXPECT_TRUE(states.entries.empty());
    EXPECT_EQ(cubit->state(), shown);

    // Destroyed while a refused removal is out, and while the read-back after a refused
    // add waits: neither may touch the holder (the sanitizer watches).
    LogLines quiet;
    auto doomed = std::make_unique<ArrowThresholdCurveCubit>(pad.device);
    ASSERT_TRUE(waitLoaded(*doomed));
    doomed->removePoint(9);
    doomed.reset();
    ASSERT_TRUE(spinUntil([] { return vantrelle::detachedTasksRunning() == 0; }));
    auto second = std::make_unique<ArrowThresholdCurveCubit>(pad.device);
    ASSERT_TRUE(waitLoaded(*second));
    pad.server.setFaults({});
    second->addPoint(0.75, 0.9); // the point added above is there already
    ASSERT_TRUE(spinUntil([&] {
        return std::holds_alternative<ArrowThresholdCurveLoadInProgress>(second->state());
    }));
    const int reads = pad.device->curveReads;
    second.reset();
    ASSERT_TRUE(spinUntil([] { return vantrelle::detachedTasksRunning() == 0; }));
    EXPECT_EQ(pad.device->curveReads, reads);
    EXPECT_EQ(padPoints().size(), 5u);
}
