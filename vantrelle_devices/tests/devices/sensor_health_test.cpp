// The health check against a synthetic pad: each fault named on its own sensor within its
// budget and with its figures, hours of healthy play of every kind naming nothing, and a
// recording file read back giving what the same readings gave live.
#include "devices/stepbox/health/sensor_health.h"
#include "devices/stepbox/recording/recording_file.h"
#include "synthetic_pad.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace vantrelle::devices {
namespace {

using testing::SyntheticFault;
using testing::SyntheticFaultSetting;
using testing::SyntheticPad;
using testing::SyntheticStyle;
using ::testing::HasSubstr;

constexpr qint64 kMicros = 1'000'000;

std::string describeFindings(const std::vector<SensorFinding>& findings) {
    std::string text;
    for (const SensorFinding& finding : findings)
        text += "\n  " + faultName(finding.kind).toStdString() + " " +
                directionName(finding.arrow).toStdString() + "." + sideName(finding.side).toStdString() +
                ": " + finding.title.toStdString() + " / " + finding.evidence.toStdString();
    return text.empty() ? " none" : text;
}

std::string describeSensors(const SensorHealth& health) {
    std::string text;
    for (const SensorSummary& s : health.sensors())
        text += "\n  " + directionName(s.arrow).toStdString() + "." + sideName(s.side).toStdString() +
                " steps " + std::to_string(s.steps) + " rest " + std::to_string(s.idleSeconds) + " s, noise " +
                std::to_string(s.noiseCounts.value_or(-1)) + ", drift " + std::to_string(s.driftPerHour.value_or(-1));
    return text;
}

// A player who keeps each arrow busy, about a step a second on each, with a moment's
// rest between songs.
SyntheticStyle livelyPlayer() {
    SyntheticStyle style;
    style.stepsPerSecond = 4;
    style.songSeconds = 30;
    style.pauseSeconds = 10;
    return style;
}

struct FaultCase {
    const char* name;
    SyntheticFaultSetting fault;
    SensorFault expected;
    SensorSide side;  // of the finding
    int stepBudget;   // steps on the arrow from the fault's start, or
    double seconds;   // seconds of play from the fault's start
    const char* title; // a piece of the title
    std::vector<const char*> figures;
    SyntheticStyle style = livelyPlayer();
    // Sensors whose factory zeros are far apart, the one case in which a swap shows; the
    // left one's the higher with `leftHigher`.
    bool zerosApart = false;
    bool leftHigher = false;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class SensorFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SensorFaultTest, IsNamedOnItsSensorWithinItsBudgetWithItsEvidence) {
    const FaultCase& c = GetParam();
    // 202: a sensor stuck half way rests in the arrow's quiet moments once named, which
    // must not make it dead as well.
    for (std::uint64_t seed : {11u, 12u, 13u, 202u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SyntheticPad pad(seed, c.style);
        pad.setFault(c.fault);
        if (c.zerosApart) {
            const SensorSide low = c.leftHigher ? SensorSide::right : SensorSide::left;
            const SensorSide high = c.leftHigher ? SensorSide::left : SensorSide::right;
            pad.sensor(c.fault.arrow, low).rest = 38;
            pad.sensor(c.fault.arrow, low).factoryRest = 39;
            pad.sensor(c.fault.arrow, high).rest = 66;
            pad.sensor(c.fault.arrow, high).factoryRest = 65;
        }
        SensorHealth health = SensorHealth::forRecording(pad.header());
        const auto feed = [&](double seconds) {
            pad.play(seconds, [&](const RecordedReading& reading) { health.add(reading); });
        };
        // Nothing before the fault starts.
        const double onset = std::max(c.fault.fromUs, qint64{0}) / 1e6;
        feed(onset);
        ASSERT_TRUE(health.findings().empty()) << describeFindings(health.findings());

        // Once the player steps (after their first moments at rest), the budget runs.
        const double budgetEnd = std::max(onset, c.style.restAtStartSeconds) +
                                 (c.stepBudget > 0 ? 120 : c.seconds);
        const int stepsBefore = pad.stepsOn(c.fault.arrow);
        std::optional<int> steps;
        std::optional<double> seconds;
        while (pad.timeOfNext() < budgetEnd * kMicros && !steps) {
            feed(0.05);
            for (const SensorFinding& finding : health.findings()) {
                if (finding.kind == c.expected && finding.arrow == c.fault.arrow && finding.side == c.side) {
                    steps = pad.stepsOn(c.fault.arrow) - stepsBefore;
                    seconds = pad.timeOfNext() / 1e6 - std::max(onset, c.style.restAtStartSeconds);
                }
            }
        }
        ASSERT_TRUE(steps) << "not named in time; found:" << describeFindings(health.findings())
                           << describeSensors(health);
        if (c.stepBudget > 0)
            EXPECT_LE(*steps, c.stepBudget);
        else
            EXPECT_LE(*seconds, c.seconds);

        // A little more play: still that one finding, and nothing on any other sensor.
        feed(20);
        const std::vector<SensorFinding> findings = health.findings();
        ASSERT_EQ(findings.size(), 1u) << describeFindings(findings);
        const SensorFinding& finding = findings.front();
        EXPECT_EQ(finding.kind, c.expected);
        EXPECT_EQ(finding.arrow, c.fault.arrow);
        EXPECT_EQ(finding.side, c.side);
        EXPECT_THAT(finding.title.toStdString(), HasSubstr(c.title));
        if (c.expected != SensorFault::swapped) {
            EXPECT_THAT(finding.title.toStdString(),
                        HasSubstr(("The " + sideName(c.side) + " sensor of the " +
                                   directionName(c.fault.arrow) + " arrow")
                                      .toStdString()));
        } else {
            EXPECT_THAT(finding.title.toStdString(),
                        HasSubstr(("of the " + directionName(c.fault.arrow) + " arrow").toStdString()));
        }
        EXPECT_FALSE(finding.advice.isEmpty());
        EXPECT_FALSE(finding.evidence.isEmpty());
        for (const char* name : c.figures) {
            EXPECT_TRUE(std::any_of(finding.figures.begin(), finding.figures.end(),
                                    [&](const HealthFigure& figure) { return figure.name == name; }))
                << "no figure " << name;
        }
        EXPECT_GE(finding.fromUs, c.fault.fromUs - 2 * kMicros);
        EXPECT_LE(finding.fromUs, finding.toUs);
        EXPECT_LE(finding.toUs, pad.timeOfNext());
        EXPECT_TRUE(finding.steps > 0 || finding.idleSeconds > 0);
        EXPECT_GT(finding.confidence, 0.5);
        EXPECT_LE(finding.confidence, 1.0);
    }
}

SyntheticFaultSetting fault(ArrowDirection arrow, SensorSide side, SyntheticFault kind,
                            double value = 0, double fromSeconds = 0) {
    return {arrow, side, kind, value, static_cast<qint64>(fromSeconds * kMicros)};
}

// Nobody on the pad.
SyntheticStyle leftAlone() {
    SyntheticStyle style;
    style.stepsPerSecond = 0;
    return style;
}

using enum ArrowDirection;
constexpr SensorSide kLeft = SensorSide::left;
constexpr SensorSide kRight = SensorSide::right;

INSTANTIATE_TEST_SUITE_P(
    Faults, SensorFaultTest,
    ::testing::Values(
        FaultCase{"DeadWithItsNoise", fault(up, kLeft, SyntheticFault::dead), SensorFault::dead, kLeft, 10, 0,
                  "reads nothing when stepped on", {"share", "expectedShare", "steps"}},
        FaultCase{"DeadToTheCount", fault(down, kRight, SyntheticFault::silentDead), SensorFault::dead, kRight,
                  10, 0, "reads nothing when stepped on", {"value", "partnerSteps"}},
        FaultCase{"DeadAtTheFloor", fault(left, kLeft, SyntheticFault::floor), SensorFault::dead, kLeft, 10, 0,
                  "reads zero", {"value"}},
        FaultCase{"DeadHalfWay", fault(right, kRight, SyntheticFault::dead, 0, 40), SensorFault::dead, kRight,
                  10, 0, "reads nothing when stepped on", {"share", "steps"}},
        FaultCase{"StuckHigh", fault(right, kRight, SyntheticFault::stuck, 2100), SensorFault::stuck, kRight, 10,
                  0, "is stuck at 2100", {"value", "partnerSteps"}},
        FaultCase{"StuckAtTheTop", fault(up, kRight, SyntheticFault::stuck, 4095), SensorFault::stuck, kRight, 10,
                  0, "is stuck at 4095", {"value"}},
        FaultCase{"StuckHalfWay", fault(down, kLeft, SyntheticFault::stuck, 900, 40), SensorFault::stuck, kLeft,
                  10, 0, "is stuck at 900", {"value", "partnerSteps"}},
        FaultCase{"StuckOnAPadLeftAlone", fault(left, kRight, SyntheticFault::stuck, 1500), SensorFault::stuck,
                  kRight, 0, 10, "is stuck at 1500", {"value", "partnerRest", "seconds"}, leftAlone()},
        FaultCase{"NoisyBesideItsPartner", fault(left, kRight, SyntheticFault::noisy, 6), SensorFault::noisy,
                  kRight, 0, 60, "is noisy at rest", {"noise", "partnerNoise", "ratio"}},
        FaultCase{"NoisyAgainstItsPast", fault(right, kLeft, SyntheticFault::noisy, 4, 60), SensorFault::noisy,
                  kLeft, 0, 60, "is noisy at rest", {"noise", "ratio"}},
        FaultCase{"DriftingUp", fault(down, kLeft, SyntheticFault::drifting, 3000), SensorFault::drifting, kLeft,
                  0, 60, "drifts at rest", {"driftPerHour", "margin", "minutesToCurve"}},
        FaultCase{"DriftingDown", fault(up, kRight, SyntheticFault::drifting, -3000), SensorFault::drifting,
                  kRight, 0, 60, "drifts at rest", {"driftPerHour", "margin", "minutesToCurve"}},
        // Nearer the limit (45 %): among a dancer's steps of every weight, landing about the
        // middle, it takes up to two minutes to be beyond doubt.
        FaultCase{"Weak", fault(left, kRight, SyntheticFault::weak, 0.35), SensorFault::weak, kRight, 0, 120,
                  "responds weakly", {"response", "shareAtMiddle", "expectedShareAtMiddle"}},
        FaultCase{"WeakOnTheLeft", fault(down, kLeft, SyntheticFault::weak, 0.3), SensorFault::weak, kLeft, 0,
                  60, "responds weakly", {"response", "shareAtMiddle"}},
        FaultCase{"Intermittent", fault(up, kLeft, SyntheticFault::intermittent, 3),
                  SensorFault::intermittent, kLeft, 0, 60, "loses contact", {"dropouts", "meanMs", "longestMs"}},
        FaultCase{"IntermittentRarely", fault(right, kRight, SyntheticFault::intermittent, 1.5),
                  SensorFault::intermittent, kRight, 0, 60, "loses contact", {"dropouts"}},
        FaultCase{"Swapped", fault(right, kLeft, SyntheticFault::swapped), SensorFault::swapped, kLeft, 0, 60,
                  "wired the wrong way round", {"leftRest", "rightFactoryZero"}, livelyPlayer(), true},
        FaultCase{"SwappedTheOtherWay", fault(down, kLeft, SyntheticFault::swapped), SensorFault::swapped,
                  kLeft, 0, 60, "wired the wrong way round", {"leftRest", "leftFactoryZero"}, livelyPlayer(),
                  true, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Hours of healthy play, of every kind a pad sees, name nothing, and what is measured of
// each sensor is what it does.
struct Session {
    const char* name;
    SyntheticStyle style;
    double hours;
};

SyntheticStyle styled(double readingsPerSecond, auto change) {
    SyntheticStyle style;
    style.readingsPerSecond = readingsPerSecond;
    change(style);
    return style;
}

TEST(SensorHealthTest, EightHoursOfHealthyPlayNameNothing) {
    // Two hours of the recorder's full thousand readings a second, and six hours more at
    // 250 a second (a pad shared over the network, say), to keep the test to seconds.
    const Session sessions[] = {
        {"mixed, at full speed", styled(1000, [](SyntheticStyle& s) { s.ringing = 0.15; }), 2},
        {"a light stepper", styled(250, [](SyntheticStyle& s) {
             s.lightest = 0.45;
             s.heaviest = 0.65;
             s.tapShare = 0.25;
         }), 1.5},
        {"a heavy stomper", styled(250, [](SyntheticStyle& s) {
             s.lightest = 0.75;
             s.heaviest = 1.0;
             s.stompShare = 0.3;
             s.ringing = 0.15;
         }), 1.5},
        {"holds and jumps", styled(250, [](SyntheticStyle& s) {
             s.holdShare = 0.3;
             s.jumpShare = 0.3;
         }), 1.5},
        {"fast taps", styled(250, [](SyntheticStyle& s) {
             s.stepsPerSecond = 6;
             s.tapShare = 0.4;
             s.ringing = 0.15;
             s.songSeconds = 180;
             s.pauseSeconds = 5;
         }), 1.5},
    };
    std::uint64_t seed = 100;
    double hours = 0;
    for (const Session& session : sessions) {
        SCOPED_TRACE(session.name);
        SyntheticPad pad(++seed, session.style);
        pad.setKeepSteps(false);
        SensorHealth health = SensorHealth::forRecording(pad.header());
        pad.play(session.hours * 3600, [&](const RecordedReading& reading) { health.add(reading); });
        hours += session.hours;
        EXPECT_THAT(health.findings(), ::testing::IsEmpty()) << describeFindings(health.findings());

        const std::vector<SensorSummary> sensors = health.sensors();
        ASSERT_EQ(sensors.size(), 8u);
        for (const SensorSummary& summary : sensors) {
            SCOPED_TRACE(directionName(summary.arrow).toStdString() + "." + sideName(summary.side).toStdString());
            const testing::SyntheticSensor& truth = pad.sensor(summary.arrow, summary.side);
            EXPECT_TRUE(summary.enoughToJudge);
            ASSERT_TRUE(summary.noiseCounts && summary.restingCounts && summary.shareAtMiddle);
            EXPECT_NEAR(*summary.noiseCounts, truth.noise, 0.15 * truth.noise);
            // Its resting reading, wherever its slow drift and wander have taken it.
            EXPECT_NEAR(*summary.restingCounts, truth.rest + truth.driftPerHour * session.hours, 4);
            EXPECT_NEAR(*summary.shareAtMiddle, 0.5, 0.05);
        }
    }
    EXPECT_GE(hours, 8);
}

// A recording of a pad with a dead and a noisy sensor, at 400 readings a second (the
// file's reader takes its time in the sanitizers' build).
Recording recordedSession(double seconds) {
    SyntheticStyle style = livelyPlayer();
    style.readingsPerSecond = 400;
    SyntheticPad pad(7, style);
    pad.setFault(fault(up, kLeft, SyntheticFault::dead));
    pad.setFault(fault(left, kRight, SyntheticFault::noisy, 6));
    Recording recording;
    recording.header = pad.header();
    pad.play(seconds, [&](const RecordedReading& reading) { recording.readings.append(reading); });
    recording.durationUs = pad.timeOfNext();
    return recording;
}

TEST(SensorHealthTest, ARecordingFileGivesWhatTheSameReadingsGaveLive) {
    const Recording recorded = recordedSession(90);
    SensorHealth live = SensorHealth::forRecording(recorded.header);
    recorded.readings.forEach([&](const RecordedReading& reading) { live.add(reading); });
    const std::vector<SensorFinding> liveFindings = live.findings();
    ASSERT_EQ(liveFindings.size(), 2u) << describeFindings(liveFindings);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    writeRecordingFile(recorded, path);
    const Recording read = readRecordingFile(path);
    EXPECT_EQ(checkRecording(read), liveFindings);
}

TEST(SensorHealthTest, AnArrowRecordedAloneIsJudgedWithoutItsNeighbours) {
    SyntheticPad pad(21, livelyPlayer());
    pad.setFault(fault(up, kRight, SyntheticFault::noisy, 6));
    pad.setFault(fault(up, kLeft, SyntheticFault::drifting, 3000));
    SensorHealth health = SensorHealth::forRecording(pad.header());
    pad.play(90, [&](const RecordedReading& reading) {
        if (reading.direction() == up)
            health.add(reading);
    });
    const std::vector<SensorFinding> findings = health.findings();
    ASSERT_EQ(findings.size(), 2u) << describeFindings(findings);
    EXPECT_EQ(findings[0].kind, SensorFault::drifting);
    EXPECT_EQ(findings[0].side, kLeft);
    EXPECT_EQ(findings[1].kind, SensorFault::noisy);
    EXPECT_EQ(findings[1].side, kRight);
    ASSERT_EQ(health.sensors().size(), 2u);
}

TEST(SensorHealthTest, ASwapBetweenSensorsOfOneCalibrationShowsNothingFalse) {
    // Both sensors zeroed alike at the factory: exchanging them changes no reading's
    // meaning the pad can tell, and nothing is named.
    SyntheticPad pad(31, livelyPlayer());
    for (SensorSide side : {kLeft, kRight}) {
        pad.sensor(down, side).rest = 50;
        pad.sensor(down, side).factoryRest = 50;
    }
    pad.setFault(fault(down, kLeft, SyntheticFault::swapped));
    SensorHealth health = SensorHealth::forRecording(pad.header());
    pad.play(120, [&](const RecordedReading& reading) { health.add(reading); });
    EXPECT_THAT(health.findings(), ::testing::IsEmpty()) << describeFindings(health.findings());
}

TEST(SensorHealthTest, ADriftIsMeasuredAgainstTheArrowsOwnCurve) {
    // The same drift is a fault for an arrow whose curve leaves little room at rest, and
    // none for one with plenty.
    const auto drifted = [](double lowestThreshold) {
        SyntheticPad pad(41, livelyPlayer());
        pad.setFault(fault(right, kLeft, SyntheticFault::drifting, 1200));
        const ArrowThresholdCurve curve{0.05, 0.05, {{-1.0, lowestThreshold}, {1.0, lowestThreshold}}};
        SensorHealth health({{right, curve}});
        pad.play(120, [&](const RecordedReading& reading) { health.add(reading); });
        return health.findings();
    };
    const std::vector<SensorFinding> tight = drifted(0.25);
    ASSERT_EQ(tight.size(), 1u) << describeFindings(tight);
    EXPECT_EQ(tight.front().kind, SensorFault::drifting);
    EXPECT_THAT(drifted(0.6), ::testing::IsEmpty());
}

} // namespace
} // namespace vantrelle::devices
