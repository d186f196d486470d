/*
 * Tests for StepScript, the parser of text step scripts, and for a PadModel driven by one. They
 * check the timeline each line produces, the exact message and line number given for bad input,
 * and that readings during each scripted step show its force and position. Readings must cross the
 * curve only when a step is strong enough. The tests also cover how repeat loops the script, and
 * that readFile accepts only regular files up to kMaxFileBytes.
 */
#include "model_test_support.h"
#include "sim/step_script.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vantrelle::sim;
using namespace vantrelle::sim::testing;
using std::chrono::milliseconds;

namespace {

PlayedStep played(Arrow arrow, int start, float position, float force, int duration) {
    // The trailing field is 0 in every expected step built here.
    return PlayedStep{arrow, milliseconds(start), position, force, milliseconds(duration), 0};
}

// The reason a script is refused, with its line.
QString refusalOf(const QByteArray& text) {
    // Gives the StepScriptError message, or the word accepted, which fails the startsWith check of
    // any case.
    try {
        StepScript::parse(text);
    } catch (const StepScriptError& e) {
        return e.message();
    }
    return QStringLiteral("accepted");
}

} // namespace

TEST(StepScript, PlaysEachLineAfterTheOneBefore) {
    const StepScript script = StepScript::parse(R"(# a warm-up
beat 250ms
idle 1s              # nobody yet
steps left at -0.8 0 0.8 force 0.6
  tap up at 0.3 force 0.2
stomp down x2

hold right at 0.1 force 0.7 for 3s
jump right left
step up
)");
    // Each step starts one 250 ms beat after the one before, the first after the 1 s idle; a tap
    // lasts 150 ms and the others 200 ms unless held. Stomp plays at force 1.0 twice, both arrows
    // of a jump start together at 5500, and the later steps without a force keep the hold's 0.7
    // while their position goes back to 0.
    const std::vector<PlayedStep> expected = {
        played(Arrow::left, 1000, -0.8f, 0.6f, 200),
        played(Arrow::left, 1250, 0.0f, 0.6f, 200),
        played(Arrow::left, 1500, 0.8f, 0.6f, 200),
        played(Arrow::up, 1750, 0.3f, 0.2f, 150),
        played(Arrow::down, 2000, 0.0f, 1.0f, 200),
        played(Arrow::down, 2250, 0.0f, 1.0f, 200),
        // A hold ends before the next step starts.
        played(Arrow::right, 2500, 0.1f, 0.7f, 3000),
        played(Arrow::left, 5500, 0.0f, 0.7f, 200),
        played(Arrow::right, 5500, 0.0f, 0.7f, 200),
        played(Arrow::up, 5750, 0.0f, 0.7f, 200),
    };
    EXPECT_EQ(script.steps(), expected);
    // The length is the last start plus one beat: 5750 + 250 = 6000.
    EXPECT_EQ(script.length(), milliseconds(6000));
    EXPECT_FALSE(script.repeats());
    EXPECT_EQ(script.stepsStarting(0, 6000), expected);
    // stepsStarting keeps steps whose start lies in the range with the end excluded: 2000 and 2250
    // fall in it, the hold at 2500 does not.
    EXPECT_EQ(script.stepsStarting(2000, 2500),
              std::vector(expected.begin() + 4, expected.begin() + 6));

    StepList onRight;
    // stepsOn picks one arrow's steps that overlap the window, not only those starting in it: the
    // hold from 2500 to 5500 overlaps 5000..5600, and so does the jump's step at 5500.
    script.stepsOn(Arrow::right, 5000, 5600, onRight);
    EXPECT_EQ(std::vector(onRight.begin(), onRight.end()),
              (std::vector<PlayedStep>{expected[6], expected[8]}));
    StepList onDown;
    // The stomp at 2250 runs to 2450 and overlaps a window from 2449; the one at 2000 ended at
    // 2200 and does not.
    script.stepsOn(Arrow::down, 2449, 100'000, onDown);
    EXPECT_EQ(onDown.size(), 1) << "the last stomp ends at 2450";
}

TEST(StepScript, RefusesALineItCannotPlayAndSaysWhichAndWhy) {
    QByteArray tooManySteps = "beat 200ms\n";
    for (int i = 0; i < 101; ++i)
        tooManySteps += "step left x1000\n";
    // Only the start of each message is compared, so messages may go on, as the arrow list does; a
    // control character shows up as a question mark.
    const struct {
        QByteArray text;
        const char* refusal;
    } cases[] = {
        {"stpe left", "line 1: unknown command \"stpe\""},
        {"idle 1s\nstep sideways", "line 2: \"sideways\" is not an arrow"},
        {"step", "line 1: name the arrow"},
        {"step left at 1.5", "line 1: position 1.5 is outside -1..1"},
        {"step left force 1.2", "line 1: force 1.2 is outside 0..1"},
        {"step left at", "line 1: \"at\" wants a position"},
        {"step left at 0 at 1", "line 1: \"at\" given twice"},
        {"step left x5 x5", "line 1: \"xN\" given twice"},
        {"step left x0", "line 1: \"x0\": a line plays from x1 to x1000 times"},
        {"step left bogus", "line 1: unexpected \"bogus\""},
        {"step left \x1b[31m", "line 1: unexpected \"?[31m\""},
        {"hold up at 0 force 0.5", "line 1: \"hold\" wants its time"},
        {"hold up for 100ms", "line 1: \"hold\" takes from 200 ms"},
        {"hold up at -1 1 for 1s", "line 1: a hold has one position"},
        {"tap up for 1s", "line 1: only \"hold\" lasts"},
        {"jump left", "line 1: \"jump\" names two arrows"},
        {"jump left left", "line 1: a jump lands on two different arrows"},
        {"idle", "line 1: \"idle\" takes one duration"},
        {"idle 10 s", "line 1: \"idle\" takes one duration"},
        {"idle ten", "line 1: \"ten\" is not a duration"},
        {"idle -5s", "line 1: \"-5s\" is not a duration"},
        {"beat 50ms", "line 1: \"beat\" takes from 200 ms to 10000 ms, not 50 ms"},
        {"repeat", "line 1: a script that takes no time cannot repeat"},
        {"idle 1s\nrepeat\n\nstep left", "line 4: nothing may follow \"repeat\""},
        {"idle 1s\nrepeat now", "line 2: \"repeat\" takes nothing after it"},
        {"idle 1200min\nidle 300min", "line 2: the script runs longer than 24 hours"},
        {tooManySteps, "line 102: more than 100000 steps"},
        {QByteArray(StepScript::kMaxFileBytes + 1, '#'), "a script holds at most 256 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        EXPECT_TRUE(refusalOf(c.text).startsWith(QLatin1String(c.refusal)))
            << refusalOf(c.text).toStdString();
    }
    try {
        // The blank line still counts, so the bad line is 3; reason() holds the text without the
        // line prefix.
        StepScript::parse("idle 1s\n\nstep nowhere");
        ADD_FAILURE() << "accepted";
    } catch (const StepScriptError& e) {
        EXPECT_EQ(e.line(), 3);
        EXPECT_EQ(e.reason(),
                  QStringLiteral("\"nowhere\" is not an arrow (left, down, up, right)"));
    }
}

TEST(StepScript, ReadingsShowWhatTheScriptPlayed) {
    // Ten steps result: three from steps, the tap, two stomps, the hold, two from the jump, and
    // the last step.
    const PadModel model(ModelKnobs{}, scriptOf(R"(
beat 400ms
idle 500ms
steps left at -0.8 0 0.8 force 0.6
tap up at 0.3 force 0.2
stomp down x2
hold right at 0.4 force 0.7 for 1s
jump left right force 0.9
step up at -0.6 force 0.4
)"));
    const ThresholdCurve curve = defaultCurve();
    const std::vector<PlayedStep> steps =
        model.stepsBetween(milliseconds(0), model.script()->length());
    ASSERT_EQ(steps.size(), 10u);
    for (const PlayedStep& step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step));
        ArrowReading strongest;
        bool pressed = false;
        // Every millisecond of a step is sampled to find its strongest reading.
        for (std::int64_t t = step.startMs(); t < step.endMs(); ++t) {
            const ArrowReading r = readingAt(model, step.arrow, t, curve);
            if (r.force > strongest.force)
                strongest = r;
            pressed = pressed || r.pressed;
        }
        // The peak has to be within 3.5% of the scripted force plus 0.01.
        EXPECT_NEAR(strongest.force, step.peakForce, 0.035 * step.peakForce + 0.01);
        EXPECT_NEAR(strongest.position, step.position, 0.06);
        // A step registers when it goes clearly over the curve there.
        const float pressesAt = curve.thresholdAt(step.position) + curve.topHysteresis;
        // Steps within 0.03 of the press level are refused by the test itself, so small deviations
        // cannot decide the press check below.
        ASSERT_GT(std::abs(step.peakForce - pressesAt), 0.03f) << "a step too close to call";
        EXPECT_EQ(pressed, step.peakForce > pressesAt);
        // By the step's last millisecond the force has dropped enough to release.
        EXPECT_FALSE(readingAt(model, step.arrow, step.endMs() - 1, curve).pressed);
    }
}

TEST(StepScript, RepeatsFromTheStartOrLeavesThePadAlone) {
    const PadModel once = scriptedModel("idle 1s\nstep left force 0.8");
    const PadModel again = scriptedModel("idle 1s\nstep left force 0.8\nrepeat");
    // 1000 ms of idle plus one 300 ms slot for the step.
    ASSERT_EQ(again.script()->length(), milliseconds(1300));

    const auto startsOf = [](const PadModel& model) {
        std::vector<std::int64_t> starts;
        for (const PlayedStep& s : model.stepsBetween(milliseconds(0), milliseconds(5000)))
            starts.push_back(s.startMs());
        return starts;
    };
    EXPECT_EQ(startsOf(once), std::vector<std::int64_t>({1000}));
    // Without repeat there is one step; with it each pass adds 1300 ms to the start.
    EXPECT_EQ(startsOf(again), std::vector<std::int64_t>({1000, 2300, 3600, 4900}));

    // Each time is 60 ms into a step: in the second pass, the third, and pass 2770, at 1000 + 2769
    // * 1300 + 60 = 3600760 ms, so the loop still lines up after about an hour.
    for (const std::int64_t t : {2360, 3660, 1000 + 2769 * 1300 + 60}) {
        SCOPED_TRACE(t);
        EXPECT_LT(readingAt(once, Arrow::left, t).force, 0.01);
        EXPECT_NEAR(readingAt(again, Arrow::left, t).force, 0.8, 0.03);
        EXPECT_TRUE(readingAt(again, Arrow::left, t).pressed);
    }
}

TEST(StepScript, ReadsOnlyARegularFileOfBoundedSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    const QString good = write(QStringLiteral("good.txt"), "idle 1s\nstomp up x3\n");
    // A well-formed file reads, and x3 gives three steps.
    EXPECT_EQ(StepScript::readFile(good).steps().size(), 3u);

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // A named pipe exists at the path but is not a regular file, so it has to be refused.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const struct {
        QString path;
        const char* problem;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.txt")), "No such file"},
        {dir.filePath(QStringLiteral("folder")), "it is not a regular file"},
        {fifo, "it is not a regular file"},
        {QStringLiteral("/dev/zero"), "it is not a regular file"},
        {write(QStringLiteral("large.txt"), QByteArray(StepScript::kMaxFileBytes + 1, '#')),
         "a script holds at most 256 KiB"},
        {write(QStringLiteral("bad.txt"), "idle 1s\nhop left\n"), "line 2: unknown command"},
    };
    // The test expects every problem, parse errors included, to arrive as
    // vantrelle::FormatException.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            StepScript::readFile(c.path);
            ADD_FAILURE() << "read";
        } catch (const vantrelle::FormatException& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.problem)))
                << e.message().toStdString();
        }
    }
}
