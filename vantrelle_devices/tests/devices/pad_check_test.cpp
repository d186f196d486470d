// The guided check: its course from readings whose times the test sets, then the whole
// check against a virtual pad over TCP, on a real event loop.
#include "devices/stepbox/health/pad_check.h"
#include "played_from_first_reading.h"
#include "recorded_pad_fixture.h"
#include "run_task.h"
#include "sim/model_knobs.h"
#include "synthetic_pad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrelle::devices {
namespace {

using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using testing::RecordedPadFixture;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

// A foot on an arrow from `fromUs` to `toUs`, as flat as a step of a test can be: the load
// is there at once and gone at once.
struct Foot {
    ArrowDirection arrow = ArrowDirection::up;
    qint64 fromUs = 0;
    qint64 toUs = 0;
    float position = 0;
    float force = 0.6f;
};

// A pad at rest but for `feet`, its arrows read in turn every 250 µs.
class FootPad {
public:
    explicit FootPad(std::vector<Foot> feet) : m_feet(std::move(feet)) {}

    RecordedReading next() {
        RecordedReading reading;
        reading.timeUs = m_nowUs;
        reading.arrow = static_cast<quint8>(m_next);
        reading.leftSensor = 50;
        reading.rightSensor = 50;
        for (const Foot& foot : m_feet) {
            if (static_cast<int>(foot.arrow) == m_next && m_nowUs >= foot.fromUs &&
                m_nowUs < foot.toUs) {
                reading.force = foot.force;
                reading.position = foot.position;
                reading.leftSensor =
                    static_cast<quint16>(50 + 3900 * foot.force * (1 - foot.position) / 2);
                reading.rightSensor =
                    static_cast<quint16>(50 + 3900 * foot.force * (1 + foot.position) / 2);
                reading.pressed = foot.force >= 0.4f;
            }
        }
        m_next = (m_next + 1) % 4;
        m_nowUs += 250;
        return reading;
    }

    // Feeds `course` until `untilUs`, or until it has reached `stage`: the time of the
    // reading that took it there, or -1.
    qint64 feed(PadCheckCourse& course, qint64 untilUs, PadCheckStage stage = PadCheckStage::done) {
        while (m_nowUs < untilUs) {
            const RecordedReading reading = next();
            course.add(reading);
            if (course.stage() == stage)
                return reading.timeUs;
        }
        return -1;
    }

private:
    std::vector<Foot> m_feet;
    qint64 m_nowUs = 0;
    int m_next = 0;
};

TEST(PadCheckCourseTest, TheRestLastsItsLengthWithNobodyOnThePadAndStartsAgainAFewTimesAtMost) {
    struct Case {
        const char* name;
        std::vector<Foot> feet;
        qint64 stepsFromUs; // when the steps stage starts
        int restarts;
        bool cutShort;
    };
    const std::vector<Case> cases = {
        {"nobody on the pad", {}, 1'000'000, 0, false},
        {"someone on it for a moment",
         {{ArrowDirection::up, 300'000, 500'000}},
         1'500'000,
         1,
         false},
        {"someone on it from the start", {{ArrowDirection::left, 0, 400'000}}, 1'400'000, 1, false},
        {"a foot too light for the pad to report pressed",
         {{ArrowDirection::down, 300'000, 500'000, 0, 0.15f}},
         1'500'000,
         1,
         false},
        {"someone on it three times",
         {{ArrowDirection::up, 300'000, 400'000},
          {ArrowDirection::down, 1'200'000, 1'300'000},
          {ArrowDirection::right, 2'000'000, 2'100'000}},
         3'100'000,
         3,
         false},
        // The fourth press ends the rest for good; the check goes on without it.
        {"someone on it four times",
         {{ArrowDirection::up, 200'000, 300'000},
          {ArrowDirection::up, 600'000, 700'000},
          {ArrowDirection::up, 1'000'000, 1'100'000},
          {ArrowDirection::left, 1'400'000, 1'500'000}},
         1'400'000,
         3,
         true},
        // Someone who stays, or a sensor that holds its arrow pressed: no rest will come.
        {"an arrow pressed for good",
         {{ArrowDirection::right, 200'000, 60'000'000}},
         1'200'000,
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadCheckCourse course({.rest = 1s, .steps = 5s});
        FootPad pad(c.feet);
        if (!c.feet.empty()) {
            const Foot& first = c.feet.front();
            pad.feed(course, first.fromUs + 50'000, PadCheckStage::steps);
            EXPECT_TRUE(course.someoneOnThePad());
            EXPECT_TRUE(course.isPressed(first.arrow));
            if (course.stage() == PadCheckStage::rest) {
                EXPECT_EQ(course.remainingUs(first.fromUs + 50'000), 1'000'000)
                    << "the rest's time stands";
            }
        }
        const qint64 stepsFrom = pad.feed(course, 10'000'000, PadCheckStage::steps);
        EXPECT_NEAR(stepsFrom, c.stepsFromUs, 2000);
        EXPECT_EQ(course.restRestarts(), c.restarts);
        EXPECT_EQ(course.restCutShort(), c.cutShort);
        EXPECT_EQ(course.stepsOn(ArrowDirection::up) + course.stepsOn(ArrowDirection::down) +
                      course.stepsOn(ArrowDirection::left) + course.stepsOn(ArrowDirection::right),
                  0)
            << "what happens during the rest is no step";
    }
}

TEST(PadCheckCourseTest, StepsAreCountedByHalfAndTheStageEndsAtItsLengthWithoutEnough) {
    PadCheckCourse course({.rest = 0ms, .steps = 3s});
    FootPad pad({{ArrowDirection::up, 200'000, 400'000, -0.8f},
                 {ArrowDirection::up, 600'000, 800'000, 0.0f},
                 {ArrowDirection::up, 1'000'000, 1'200'000, 0.8f},
                 {ArrowDirection::up, 1'300'000, 1'400'000, 0.8f, 0.15f}, // a tap: no step
                 {ArrowDirection::left, 1'300'000, 1'500'000, -0.5f}});
    pad.feed(course, 1'500'001);
    EXPECT_EQ(course.stage(), PadCheckStage::steps);
    EXPECT_EQ(course.remainingUs(1'500'000), 1'500'000);
    EXPECT_DOUBLE_EQ(course.progress(1'500'000), 0.5);

    const qint64 doneAt = pad.feed(course, 10'000'000);
    EXPECT_NEAR(doneAt, 3'000'000, 1000);
    EXPECT_EQ(course.stepsOn(ArrowDirection::up), 3);
    EXPECT_EQ(course.stepsOn(ArrowDirection::up, SensorSide::left), 1);
    EXPECT_EQ(course.stepsOn(ArrowDirection::up, SensorSide::right), 1);
    EXPECT_EQ(course.stepsOn(ArrowDirection::left), 1);
    EXPECT_EQ(course.stepsOn(ArrowDirection::left, SensorSide::left), 1);
    EXPECT_EQ(course.stepsOn(ArrowDirection::down), 0);
    EXPECT_FALSE(course.enoughSeen());
    for (ArrowDirection arrow : kArrowDirections)
        EXPECT_FALSE(course.judged(arrow)) << directionName(arrow).toStdString();
    EXPECT_EQ(course.remainingUs(doneAt), 0);
    EXPECT_EQ(course.health().sensors().size(), 8u);
}

// A player who stands off the pad for the rest, then plays: the steps stage is over as soon
// as every arrow has had what the analysis needs, long before its length. An arrow with a
// dead sensor never has steps on both halves (the pad places every one at the far edge):
// its finding is its judgement.
TEST(PadCheckCourseTest, TheStepsStageEndsOnceEveryArrowHasHadEnough) {
    struct Case {
        const char* name;
        std::optional<vantrelle::testing::SyntheticFaultSetting> fault;
    };
    const Case cases[] = {
        {"a healthy pad", std::nullopt},
        {"a dead sensor",
         vantrelle::testing::SyntheticFaultSetting{ArrowDirection::up, SensorSide::left,
                                                   vantrelle::testing::SyntheticFault::dead}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vantrelle::testing::SyntheticStyle style;
        style.restAtStartSeconds = 12;
        vantrelle::testing::SyntheticPad pad(5, style);
        if (c.fault)
            pad.setFault(*c.fault);
        PadCheckCourse course({.rest = 10s, .steps = 180s}, pad.header().curves);
        qint64 stepsFrom = -1;
        while (course.stage() != PadCheckStage::done && pad.timeOfNext() < 200'000'000) {
            course.add(pad.next());
            if (stepsFrom < 0 && course.stage() == PadCheckStage::steps)
                stepsFrom = pad.timeOfNext();
        }
        ASSERT_EQ(course.stage(), PadCheckStage::done);
        EXPECT_NEAR(stepsFrom, 10'000'000, 5000);
        EXPECT_EQ(course.restRestarts(), 0);
        EXPECT_TRUE(course.enoughSeen());
        EXPECT_LT(pad.timeOfNext(), 100'000'000) << "long after the arrows had enough";

        const std::vector<SensorFinding> findings = course.health().findings();
        for (ArrowDirection arrow : kArrowDirections) {
            SCOPED_TRACE(directionName(arrow).toStdString());
            EXPECT_TRUE(course.judged(arrow));
            const bool faulty = c.fault && c.fault->arrow == arrow;
            if (!faulty) {
                EXPECT_GE(course.stepsOn(arrow, SensorSide::left),
                          PadCheckCourse::kStepsOnEachHalf);
                EXPECT_GE(course.stepsOn(arrow, SensorSide::right),
                          PadCheckCourse::kStepsOnEachHalf);
            } else {
                EXPECT_EQ(course.stepsOn(arrow, SensorSide::left), 0);
            }
        }
        for (const SensorSummary& sensor : course.health().sensors())
            EXPECT_TRUE(sensor.enoughToJudge || (c.fault && c.fault->arrow == sensor.arrow));
        if (c.fault) {
            ASSERT_EQ(findings.size(), 1u);
            EXPECT_EQ(findings[0].kind, SensorFault::dead);
            EXPECT_EQ(findings[0].arrow, ArrowDirection::up);
            EXPECT_EQ(findings[0].side, SensorSide::left);
        } else {
            EXPECT_TRUE(findings.empty()) << findings.front().title.toStdString();
        }
    }
}

// What a check's owner saw of it: the stage at each stageChanged(), and the ends.
struct CheckWatcher {
    explicit CheckWatcher(PadCheck& check) {
        QObject::connect(&check, &PadCheck::stageChanged,
                         [this, &check] { stages.push_back(check.stage()); });
        QObject::connect(&check, &PadCheck::readingTaken,
                         [this](const RecordedReading&) { ++readings; });
        QObject::connect(&check, &PadCheck::finished, [this] { ++finished; });
    }
    std::vector<PadCheckStage> stages;
    std::size_t readings = 0;
    int finished = 0;
};

// A short check of a pad whose up arrow has a dead left sensor, the player standing off it
// for the rest and then stepping across the up arrow: rest, steps, done, and the sensor
// named.
TEST(PadCheckTest, ARestThenStepsOnALivePadNameItsDeadSensor) {
    RecordedPadFixture pad;
    sim::ModelKnobs knobs;
    knobs.seed = 3;
    ASSERT_FALSE(sim::applySensorFault(knobs, u"up.left=dead"));
    pad.server.pad().setKnobs(knobs);
    vantrelle::testing::playFromFirstReading(pad.server, "idle 700ms\n"
                                                         "beat 300ms\n"
                                                         "step up at -0.4 0 0.7 force 0.9 x3\n");
    PadCheck check(pad.device, QStringLiteral("0.9.0"), {.rest = 400ms, .steps = 5s});
    const CheckWatcher watcher(check);
    check.start();
    EXPECT_EQ(check.stage(), PadCheckStage::rest);
    EXPECT_EQ(check.stageRemainingMs(), 400);
    ASSERT_TRUE(spinUntil([&] { return check.hasEnded(); }, 60s));

    EXPECT_EQ(watcher.stages,
              (std::vector{PadCheckStage::rest, PadCheckStage::steps, PadCheckStage::done}));
    EXPECT_EQ(watcher.finished, 1);
    EXPECT_EQ(check.restRestarts(), 0);
    EXPECT_FALSE(check.cancelled());
    EXPECT_TRUE(check.failure().isEmpty());
    EXPECT_EQ(check.stageRemainingMs(), 0);
    EXPECT_DOUBLE_EQ(check.stageProgress(), 1.0);
    // Nine steps, every one placed at the right edge by the pad.
    EXPECT_EQ(check.stepsOn(ArrowDirection::up), 9);
    EXPECT_EQ(check.stepsOn(ArrowDirection::up, SensorSide::right), 9);
    EXPECT_TRUE(check.judged(ArrowDirection::up));
    EXPECT_FALSE(check.judged(ArrowDirection::left));

    const std::vector<SensorFinding> findings = check.findings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, SensorFault::dead);
    EXPECT_EQ(findings[0].arrow, ArrowDirection::up);
    EXPECT_EQ(findings[0].side, SensorSide::left);

    const RecordingPtr recording = check.recording();
    ASSERT_TRUE(recording);
    EXPECT_FALSE(recording->end.endedEarly);
    EXPECT_EQ(recording->readings.size(), watcher.readings);
    EXPECT_EQ(recording->header.arrows.size(), 4u);
    EXPECT_EQ(recording->header.curves.size(), 4u);
    EXPECT_EQ(check.health().sensors().size(), 8u);
}

// A check ended early, by its owner or by the pad, keeps what it saw; a check dropped
// while it runs leaves the pad to the next user.
TEST(PadCheckTest, ACheckEndedEarlyKeepsWhatItSaw) {
    enum class Ending { cancelled, padGone, dropped };
    const std::pair<const char*, Ending> cases[] = {
        {"cancelled", Ending::cancelled},
        {"the pad went away", Ending::padGone},
        {"dropped while it runs", Ending::dropped},
    };
    for (const auto& [name, ending] : cases) {
        SCOPED_TRACE(name);
        RecordedPadFixture pad;
        pad.server.pad().setClock([] { return 1234ms; });
        auto check = std::make_unique<PadCheck>(pad.device, QStringLiteral("0.9.0"),
                                                PadCheckOptions{.rest = 60s});
        const CheckWatcher watcher(*check);
        check->start();
        ASSERT_TRUE(spinUntil([&] { return watcher.readings >= 50; }, 20s));
        switch (ending) {
        case Ending::cancelled:
            check->cancel();
            EXPECT_EQ(check->stage(), PadCheckStage::done);
            EXPECT_TRUE(check->cancelled());
            EXPECT_TRUE(check->failure().isEmpty());
            check->cancel();
            check->start();
            break;
        case Ending::padGone:
            pad.server.close();
            pad.server.dropConnections();
            ASSERT_TRUE(spinUntil([&] { return check->hasEnded(); }, 20s));
            EXPECT_EQ(check->stage(), PadCheckStage::failed);
            EXPECT_FALSE(check->cancelled());
            EXPECT_THAT(check->failure().toStdString(),
                        AnyOf(HasSubstr("disconnected"), HasSubstr("stopped answering")));
            break;
        case Ending::dropped:
            check.reset();
            EXPECT_EQ(runTask(pad.device->getAlias()), QStringLiteral("Virtual Stepbox"));
            continue;
        }
        EXPECT_EQ(watcher.finished, 1);
        EXPECT_EQ(watcher.stages.back(), check->stage());
        const RecordingPtr recording = check->recording();
        ASSERT_TRUE(recording);
        EXPECT_EQ(recording->readings.size(), watcher.readings);
        EXPECT_EQ(check->health().sensors().size(), 8u);
        EXPECT_EQ(check->stageRemainingMs(), 0);
    }
}

} // namespace
} // namespace vantrelle::devices
