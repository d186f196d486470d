// The recorder against a virtual pad over TCP, on a real event loop.
#include "devices/stepbox/recording/pad_recorder.h"
#include "recorded_pad_fixture.h"
#include "run_task.h"
#include "sim/pad_server.h"
#include "sim/step_script.h"

#include <QElapsedTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrelle::devices {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::RecordedPadFixture;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

// Command bytes as the server's commandReceived signal reports them, used only to count state
// requests against point moves in the edit test.
constexpr quint8 kGetArrowStateByte = 0x87;
constexpr quint8 kMovePointByte = 0x8A;

// Spins the event loop for up to 20 s. It also returns true once the recorder has ended, so a
// recording that stopped early passes the wait too; callers check the count or end state
// afterwards.
bool waitForReadings(const PadRecorder& recorder, std::size_t count) {
    return spinUntil([&] { return recorder.readings().size() >= count || recorder.hasEnded(); },
                     20s);
}

TEST(RecorderTest, ReadsTheChosenArrowsInTurnAndKeepsWhatThePadSaid) {
    RecordedPadFixture pad;
    // A pad whose clock stands still answers the same for each arrow every time.
    pad.server.pad().setClock([] { return 1234ms; });
    // Only the two chosen arrows are read, alternating, so 40 readings means 20 of each.
    auto recorder = pad.recorder({.arrows = {ArrowDirection::right, ArrowDirection::down}});
    recorder->start();
    ASSERT_TRUE(waitForReadings(*recorder, 40));
    recorder->stop();
    ASSERT_TRUE(recorder->hasEnded());

    const RecordingPtr recording = recorder->recording();
    ASSERT_TRUE(recording);
    EXPECT_FALSE(recording->end.endedEarly);
    EXPECT_EQ(recording->header.arrows,
              (std::vector{ArrowDirection::right, ArrowDirection::down}));
    ASSERT_TRUE(recording->header.curve(ArrowDirection::down));
    EXPECT_EQ(recording->header.curve(ArrowDirection::down)->points.size(),
              pad.server.pad().curve(sim::Arrow::down).points.size());
    EXPECT_EQ(recording->header.pad.alias, QStringLiteral("Virtual Stepbox"));
    EXPECT_EQ(recording->header.pad.serialNumber, 12345678u);
    EXPECT_EQ(recording->header.pad.firmware, QStringLiteral("1.2.12"));

    qint64 lastTime = -1;
    // Reading i is right for even i and down for odd i, so the first reading is of the first
    // chosen arrow. With the clock stopped, the pad's answer now equals what it gave during
    // recording, and times must never go backwards.
    for (std::size_t i = 0; i < recording->readings.size(); ++i) {
        const RecordedReading& r = recording->readings[i];
        EXPECT_EQ(r.direction(), i % 2 == 0 ? ArrowDirection::right : ArrowDirection::down);
        const sim::ArrowReading truth =
            pad.server.pad().arrowReading(i % 2 == 0 ? sim::Arrow::right : sim::Arrow::down);
        EXPECT_EQ(r.force, truth.force);
        EXPECT_EQ(r.position, truth.position);
        EXPECT_EQ(r.leftSensor, truth.leftSensor);
        EXPECT_EQ(r.pressed, truth.pressed);
        EXPECT_GE(r.timeUs, lastTime);
        lastTime = r.timeUs;
    }
    // The duration covers the last reading, and the recorder reports bytes already written to its
    // file.
    EXPECT_GE(recording->durationUs, lastTime);
    EXPECT_GT(recorder->fileBytes(), 0);
}

TEST(RecorderTest, StageMarksTakeTheRecordingsClockBetweenTheReadings) {
    RecordedPadFixture pad;
    auto recorder = pad.recorder();
    recorder->markStage(GuidedStage::idle); // not recording yet: nothing to mark
    recorder->start();
    ASSERT_TRUE(waitForReadings(*recorder, 8));
    // The readings taken before the marks. The wait below for four more guarantees readings[before
    // + 3] exists.
    const std::size_t before = recorder->readings().size();
    recorder->markStage(GuidedStage::steps, ArrowDirection::up);
    recorder->markStage(GuidedStage::idle, ArrowDirection::up); // idle is about no arrow
    ASSERT_TRUE(waitForReadings(*recorder, before + 4));
    recorder->stop();
    recorder->markStage(GuidedStage::hold, ArrowDirection::up); // ended: nothing

    const RecordingPtr recording = recorder->recording();
    // Only two marks survive: the one made before start and the one made after stop are both
    // dropped.
    ASSERT_EQ(recording->stages.size(), 2u);
    const StageMark& steps = recording->stages[0];
    EXPECT_EQ(steps.stage, GuidedStage::steps);
    EXPECT_EQ(steps.arrow, ArrowDirection::up);
    // The second mark was given an arrow, but being idle it is stored without one.
    EXPECT_EQ(recording->stages[1].arrow, std::nullopt);
    EXPECT_GE(recording->stages[1].timeUs, steps.timeUs);
    // After every reading taken before the mark, before every one taken after it ends.
    EXPECT_GE(steps.timeUs, recording->readings[before - 1].timeUs);
    EXPECT_LE(steps.timeUs, recording->readings[before + 3].timeUs);
    EXPECT_LE(recording->stages.back().timeUs, recording->durationUs);
}

TEST(RecorderTest, EndsByItselfAtItsLengthOrEarlyAtItsLimit) {
    RecordedPadFixture pad;
    {
        auto recorder = pad.recorder({.length = 300ms});
        recorder->start();
        ASSERT_TRUE(spinUntil([&] { return recorder->hasEnded(); }, 20s));
        const RecordingPtr recording = recorder->recording();
        EXPECT_FALSE(recording->end.endedEarly);
        // The duration is exactly the requested 300 ms in microseconds, not the wall time that
        // passed, and no reading lies beyond it.
        EXPECT_EQ(recording->durationUs, 300'000);
        ASSERT_FALSE(recording->readings.empty());
        EXPECT_LE(recording->readings.back().timeUs, 300'000);
    }
    {
        // The reading limit ends the recording early, keeps exactly 25 readings, and names the
        // limit in the reason.
        auto recorder = pad.recorder({.maxReadings = 25});
        recorder->start();
        ASSERT_TRUE(spinUntil([&] { return recorder->hasEnded(); }, 20s));
        const RecordingPtr recording = recorder->recording();
        EXPECT_TRUE(recording->end.endedEarly);
        EXPECT_THAT(recording->end.reason.toStdString(), HasSubstr("limit of 25 readings"));
        EXPECT_EQ(recording->readings.size(), 25u);
    }
}

TEST(RecorderTest, APadThatGoesAwayEndsTheRecordingEarlyWithEverythingReadSoFar) {
    RecordedPadFixture pad;
    // A 500 ms silence limit lets a pad that stops answering end the recording quickly.
    auto recorder = pad.recorder({.silenceLimit = 500ms});
    recorder->start();
    ASSERT_TRUE(waitForReadings(*recorder, 20));
    // Stops accepting connections and drops the existing one, so the device loses its link
    // mid-recording. Depending on which is noticed first, the reason is either the disconnect or
    // the silence.
    pad.server.close();
    pad.server.dropConnections();
    ASSERT_TRUE(spinUntil([&] { return recorder->hasEnded(); }, 20s));
    const RecordingPtr recording = recorder->recording();
    EXPECT_TRUE(recording->end.endedEarly);
    EXPECT_THAT(recording->end.reason.toStdString(),
                ::testing::AnyOf(HasSubstr("disconnected"), HasSubstr("stopped answering")));
    // Readings taken before the pad vanished are kept in the early-ended recording.
    EXPECT_GE(recording->readings.size(), 20u);
}

TEST(RecorderTest, ABusyPadCostsReadingsButNeverTheRecording) {
    // Busy replies at a rate of 0.3 may cost readings, but the recording must keep going and end
    // only when stopped.
    RecordedPadFixture pad(sim::Faults{.busyRate = 0.3});
    auto recorder = pad.recorder();
    recorder->start();
    ASSERT_TRUE(waitForReadings(*recorder, 200));
    EXPECT_TRUE(recorder->isRecording());
    recorder->stop();
    EXPECT_FALSE(recorder->recording()->end.endedEarly);
}

// An edit made while recording is sent as soon as the reading under way is answered: the
// pad sees no further reading between the edit being made and the edit itself.
TEST(RecorderTest, AnEditWaitsBehindAtMostTheReadingUnderWay) {
    // A 15 ms latency keeps each request in flight long enough that an edit could queue behind
    // several readings if it waited for more than the one under way.
    RecordedPadFixture pad(sim::Faults{.latency = 15ms});
    std::vector<quint8> received;
    // Every command byte is logged in the order the server received it.
    QObject::connect(&pad.server, &sim::PadServer::commandReceived,
                     [&](quint8 command) { received.push_back(command); });
    auto recorder = pad.recorder();
    recorder->start();
    ASSERT_TRUE(waitForReadings(*recorder, 10));

    for (int edit = 0; edit < 5; ++edit) {
        SCOPED_TRACE(edit);
        const std::size_t before = received.size();
        QElapsedTimer clock;
        clock.start();
        bool moved = false;
        // The edit runs as a coroutine, and runTask drives the event loop until it finishes, so
        // moved is set once the pad has answered.
        auto move = [&]() -> QCoro::Task<> {
            co_await pad.device->moveArrowThresholdPoint(
                ArrowDirection::left, ArrowThresholdCurvePoint(-1.0, 0.4 + 0.01 * edit), 0);
            moved = true;
        };
        runTask(move());
        ASSERT_TRUE(moved);
        // The search starts at the commands received since this edit began, so earlier edits'
        // bytes are not counted.
        const auto at = std::find(received.begin() + static_cast<std::ptrdiff_t>(before),
                                  received.end(), kMovePointByte);
        ASSERT_NE(at, received.end());
        // Counts state requests sent between the edit being made and the move command; only the
        // request already under way may fall in between.
        const auto readingsBetween = std::count(received.begin() + static_cast<std::ptrdiff_t>(before), at, kGetArrowStateByte);
        EXPECT_LE(readingsBetween, 1);
        // And the recording went on meanwhile.
        const std::size_t readings = recorder->readings().size();
        // Two more readings after the edit show that the recording resumed and did not stall.
        ASSERT_TRUE(waitForReadings(*recorder, readings + 2));
    }
    // The last edit was number 4, so the first point ends at 0.4 + 0.01 × 4 = 0.44.
    EXPECT_EQ(pad.server.pad().curve(sim::Arrow::left).points.front().force, 0.44f);
    recorder->stop();
}

// A scripted session played on a pad whose sensors are exact (no noise, no drift, no
// ringing), recorded over TCP: every step the script played is in the recording, and the
// highest force recorded for it is the pad's own within one sample spacing of its peak.
TEST(RecorderTest, EveryScriptedStepIsRecordedWithItsPeak) {
    const QByteArray script = "idle 600ms\n"
                              "step left at -0.8 0 0.8 force 0.6\n"
                              "tap up at 0.3 force 0.25\n"
                              "stomp down x3\n"
                              "hold right at -0.5 force 0.7 for 700ms\n"
                              "jump left right\n"
                              "step up at 0.9 force 0.45 x2\n";
    struct Case {
        const char* name;
        sim::Faults faults;
    };
    const Case cases[] = {
        {"a pad that answers at once", {}},
        {"a slow pad that is often busy", {.latency = 3ms, .busyRate = 0.15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedPadFixture pad(c.faults);
        sim::VirtualPad& virtualPad = pad.server.pad();
        sim::ModelKnobs knobs;
        // Noise, drift and vibration are all zero, so the model's force at a given time is exact.
        // The seed is fixed as well.
        knobs.noise = 0;
        knobs.driftPerHour = 0;
        knobs.vibration = 0;
        knobs.seed = 11;
        virtualPad.setKnobs(knobs);
        const auto played = std::make_shared<const sim::StepScript>(sim::StepScript::parse(script));
        virtualPad.setScript(played);
        // The script runs from the pad's power-on: the pad starts again now.
        QElapsedTimer powerOn;
        powerOn.start();
        // The pad's clock is the time since powerOn, which is captured by reference and lives as
        // long as the pad in this loop pass.
        virtualPad.setClock([&] { return std::chrono::milliseconds(powerOn.elapsed()); });

        // Runs 300 ms past the script's length, so the last step ends inside the recording.
        auto recorder = pad.recorder({.length = played->length() + 300ms});
        qint64 uptimeAtStartUs = 0;
        // Uptime in microseconds when recording starts, so a reading's pad uptime is
        // uptimeAtStartUs + timeUs.
        QObject::connect(recorder.get(), &PadRecorder::started,
                         [&] { uptimeAtStartUs = powerOn.nsecsElapsed() / 1000; });
        recorder->start();
        ASSERT_TRUE(spinUntil([&] { return recorder->hasEnded(); }, 60s));
        const RecordingPtr recording = recorder->recording();
        ASSERT_FALSE(recording->end.endedEarly) << recording->end.reason.toStdString();
        // The script opens with 600 ms of idle, so a start before 500 ms means no step began
        // before recording.
        ASSERT_LT(uptimeAtStartUs, 500'000) << "the recording started after the first step";

        for (const sim::PlayedStep& step : played->steps()) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 ms").arg(sim::arrowName(step.arrow)).arg(step.startMs()).toStdString());
            // Converts by index, so ArrowDirection and sim::Arrow must list the arrows in the same
            // order.
            const auto arrow = static_cast<ArrowDirection>(sim::arrowIndex(step.arrow));
            const sim::ThresholdCurve& curve = virtualPad.curve(step.arrow);
            // The model's exact force for this step's arrow at a given uptime, rounded to a whole
            // millisecond.
            const auto truthAt = [&](double uptimeMs) {
                return virtualPad.model()
                    .reading(step.arrow, curve, std::chrono::milliseconds(qint64(std::lround(uptimeMs))))
                    .force;
            };
            // The pad's own peak for the step, and when it comes.
            float peak = 0;
            qint64 peakAt = step.startMs();
            // Scans each millisecond of the step for its highest force and the first time it is
            // reached.
            for (qint64 t = step.startMs(); t < step.endMs(); ++t) {
                if (truthAt(double(t)) > peak) {
                    peak = truthAt(double(t));
                    peakAt = t;
                }
            }
            // What the recording holds of it, and how far apart its readings of the arrow are.
            float recorded = -1;
            qint64 previousUs = -1;
            qint64 widestGapUs = 0;
            // previousUs is updated for every reading of the arrow, in or out of the step, so the
            // first gap inside the step may reach back to a reading taken before it.
            recording->readings.forEach([&](const RecordedReading& r) {
                if (r.direction() != arrow)
                    return;
                const double uptimeMs = (uptimeAtStartUs + r.timeUs) / 1000.0;
                if (uptimeMs >= step.startMs() && uptimeMs <= step.endMs()) {
                    recorded = std::max(recorded, r.force);
                    if (previousUs >= 0)
                        widestGapUs = std::max(widestGapUs, r.timeUs - previousUs);
                }
                previousUs = r.timeUs;
            });
            ASSERT_GE(recorded, 0.0f) << "no reading of the step";
            // Widest gap plus 1 ms for the rounding to whole milliseconds. With readings of this
            // arrow every 2 ms, the spacing is 3 ms.
            const double spacingMs = widestGapUs / 1000.0 + 1;
            // Some reading falls within one spacing of the peak. For a peak at 1200 ms and a 3 ms
            // spacing, the recorded maximum must reach at least the lower of the forces at 1197
            // and 1203 ms.
            const float lowestNearPeak =
                std::min(truthAt(peakAt - spacingMs), truthAt(peakAt + spacingMs));
            // Nothing recorded may exceed the true peak beyond float tolerance.
            EXPECT_LE(recorded, peak + 1e-4f);
            EXPECT_GE(recorded, lowestNearPeak - 1e-4f)
                << "peak " << peak << " at " << peakAt << " ms, one spacing " << spacingMs << " ms";
        }
    }
}

} // namespace
} // namespace vantrelle::devices
