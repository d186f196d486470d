// The sensor health check against the virtual pad, whose physics was written apart from
// it: each of the model's sensor faults, on a random sensor of a random arrow, named in a
// guided check (ten seconds of rest, then the owner stepping on every arrow across the
// panel), and hours of the model's fault-free play of every kind naming nothing. The
// model is read directly, as the recorder reads a pad (the arrows in turn), faster than
// real time.
#include "devices/stepbox/health/sensor_health.h"
#include "sim/draws.h"
#include "sim/model_knobs.h"
#include "sim/pad_model.h"
#include "sim/step_script.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vantrelle::sim {
namespace {

using devices::ArrowDirection;
using devices::RecordedReading;
using devices::SensorFinding;
using devices::SensorHealth;
using devices::SensorSide;
using std::chrono::milliseconds;
using HealthFault = devices::SensorFault;

constexpr qint64 kMicros = 1'000'000;

ArrowDirection directionOf(Arrow arrow) {
    return devices::kArrowDirections[static_cast<std::size_t>(arrowIndex(arrow))];
}

SensorSide sensorSideOf(Side side) {
    return side == Side::left ? SensorSide::left : SensorSide::right;
}

// The pad's curves as a recording's header keeps them.
std::vector<std::pair<ArrowDirection, devices::ArrowThresholdCurve>>
recordedCurves(const ThresholdCurve& curve) {
    std::vector<devices::ArrowThresholdCurvePoint> points;
    for (const CurvePoint& p : curve.points)
        points.emplace_back(p.position, p.force);
    std::vector<std::pair<ArrowDirection, devices::ArrowThresholdCurve>> curves;
    for (Arrow arrow : kArrows)
        curves.emplace_back(
            directionOf(arrow),
            devices::ArrowThresholdCurve{curve.bottomHysteresis, curve.topHysteresis, points});
    return curves;
}

// Reads a model as the recorder reads a pad: the four arrows in turn, back to back,
// `readingsPerSecond` of them in all, from the pad's power-on.
class RecorderOfModel {
public:
    RecorderOfModel(const PadModel& model, double readingsPerSecond)
        : m_model(model), m_readingsPerSecond(readingsPerSecond) {}
    // Reads only the arrow `arrowAt` names at each moment, as a page that follows one arrow.
    RecorderOfModel(const PadModel& model, double readingsPerSecond,
                    std::function<Arrow(qint64 timeUs)> arrowAt)
        : m_model(model), m_readingsPerSecond(readingsPerSecond), m_arrowAt(std::move(arrowAt)) {}

    qint64 nextUs() const {
        return static_cast<qint64>(static_cast<double>(m_taken) * 1e6 / m_readingsPerSecond + 0.5);
    }

    // Every reading until the pad's uptime reaches `untilUs`.
    void readUntil(qint64 untilUs, SensorHealth& health) {
        for (qint64 t = nextUs(); t < untilUs; t = nextUs()) {
            const Arrow arrow =
                m_arrowAt ? m_arrowAt(t) : kArrows[static_cast<std::size_t>(m_taken % 4)];
            const ArrowReading r = m_model.reading(arrow, m_curve, milliseconds(t / 1000));
            RecordedReading reading;
            reading.timeUs = t;
            reading.position = r.position;
            reading.force = r.force;
            reading.leftSensor = r.leftSensor;
            reading.rightSensor = r.rightSensor;
            reading.arrow = static_cast<quint8>(directionOf(arrow));
            reading.pressed = r.pressed;
            health.add(reading);
            ++m_taken;
        }
    }

private:
    const PadModel& m_model;
    const ThresholdCurve m_curve = defaultCurve();
    double m_readingsPerSecond;
    std::function<Arrow(qint64)> m_arrowAt;
    qint64 m_taken = 0;
};

// Repeatable draws for building a run from its seed.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : m_seed(seed) {}
    double between(double low, double high) {
        return low + (high - low) * drawUnit(m_seed, ++m_count, 0x5EED);
    }
    int below(int n) { return std::min(n - 1, static_cast<int>(between(0, n))); }
    bool chance(double p) { return between(0, 1) < p; }

private:
    std::uint64_t m_seed;
    std::uint64_t m_count = 0;
};

QByteArray number(double value) {
    return QByteArray::number(value, 'f', 2);
}

QByteArray arrowWord(Arrow arrow) {
    return arrowName(arrow).toLatin1();
}

// The guided check as its owner plays it: ten seconds off the pad, then each arrow in
// turn stepped on a few times from its left end to its right end, round after round, at
// the owner's pace and weight, for a minute.
constexpr qint64 kCheckRestUs = 10 * kMicros;
constexpr qint64 kCheckSteppingUs = 60 * kMicros;

QByteArray guidedCheckScript(Dice& dice) {
    const int beatMs = static_cast<int>(dice.between(300, 450));
    const int stepsPerTurn = 4 + dice.below(3);
    const double weight = dice.between(0.5, 0.95);
    QByteArray text = "idle " + QByteArray::number(kCheckRestUs / 1000) + "ms\nbeat " +
                      QByteArray::number(beatMs) + "ms\n";
    for (qint64 elapsedMs = 0; elapsedMs < kCheckSteppingUs / 1000;) {
        for (Arrow arrow : kArrows) {
            for (int i = 0; i < stepsPerTurn; ++i) {
                const double across = -0.75 + 1.5 * i / (stepsPerTurn - 1);
                const double position = std::clamp(across + dice.between(-0.1, 0.1), -0.9, 0.9);
                const double force = std::min(1.0, weight * dice.between(0.85, 1.15));
                text += "step " + arrowWord(arrow) + " at " + number(position) + " force " +
                        number(force) + "\n";
                elapsedMs += beatMs;
            }
        }
    }
    return text;
}

std::shared_ptr<const StepScript> scriptOf(const QByteArray& text) {
    return std::make_shared<StepScript>(StepScript::parse(text));
}

// One kind of the model's faults, set on a sensor each run draws.
struct FaultKind {
    const char* name;
    HealthFault expected;
    // The fault as `stepbox-sim --fault` takes it, for the arrow and side drawn.
    std::function<QString(Dice&, const QString& sensor)> spec;
    // Named within this many steps on its arrow (by the model), or else within the minute
    // of stepping.
    int stepBudget = 0;
    // Why the readings cannot tell it (see the README's "Pad health"); then nothing false
    // may be named either.
    const char* undetectable = nullptr;
};

void PrintTo(const FaultKind& kind, std::ostream* os) {
    *os << kind.name;
}

QString valued(const QString& sensor, const char* kind, double value) {
    return sensor + QLatin1Char('=') + QLatin1String(kind) + QLatin1Char(':') +
           QString::number(value);
}

const std::vector<FaultKind>& faultKinds() {
    static const std::vector<FaultKind> kinds = {
        {"dead", HealthFault::dead,
         [](Dice&, const QString& sensor) { return sensor + QStringLiteral("=dead"); }, 10},
        {"stuck", HealthFault::stuck,
         [](Dice& dice, const QString& sensor) {
             // Anywhere clear of its resting value, up to the top of its range.
             return valued(sensor, "stuck", std::round(dice.between(200, 4095)));
         },
         10},
        {"noisy", HealthFault::noisy,
         [](Dice& dice, const QString& sensor) {
             return valued(sensor, "noisy", std::round(dice.between(4, 10)));
         }},
        {"drifting", HealthFault::drifting,
         [](Dice& dice, const QString& sensor) {
             // Fast enough to reach the curve within the hour, either way.
             const double rate = std::round(dice.between(2500, 6000));
             return valued(sensor, "drifting", dice.chance(0.5) ? rate : -rate);
         }},
        {"intermittent", HealthFault::intermittent,
         [](Dice&, const QString& sensor) { return sensor + QStringLiteral("=intermittent"); }},
        {"weak", HealthFault::weak,
         [](Dice& dice, const QString& sensor) {
             // A third of its load or less: nearer the limit (45 %) a minute is too short.
             return valued(sensor, "weak", std::round(dice.between(0.15, 0.33) * 100) / 100);
         }},
        {"swapped", HealthFault::swapped,
         [](Dice&, const QString& sensor) {
             return sensor.section(QLatin1Char('.'), 0, 0) + QStringLiteral("=swapped");
         },
         0, "every virtual pad is calibrated alike, its two zeros 3 counts apart"},
    };
    return kinds;
}

// How one guided check went.
struct CheckRun {
    std::string setting;
    std::optional<double> secondsToFinding; // from the first step
    int stepsToFinding = 0;                 // on the faulty arrow, as the model played them
    bool evidenced = false;                 // figures, words and a time range
    std::vector<std::string> wrong;         // anything else named
    bool named(const FaultKind& kind) const {
        return secondsToFinding && evidenced && wrong.empty() &&
               (kind.stepBudget == 0 || stepsToFinding <= kind.stepBudget);
    }
};

std::string describe(const SensorFinding& f) {
    return (devices::faultName(f.kind) + QLatin1Char(' ') + devices::directionName(f.arrow) +
            QLatin1Char('.') + devices::sideName(f.side) + QStringLiteral(": ") + f.evidence)
        .toStdString();
}

bool isFinding(const SensorFinding& f, HealthFault kind, Arrow arrow, Side side) {
    // A swap is named on the arrow's left sensor.
    return f.kind == kind && f.arrow == directionOf(arrow) &&
           f.side == sensorSideOf(kind == HealthFault::swapped ? Side::left : side);
}

CheckRun runGuidedCheck(const FaultKind& kind, int seed) {
    Dice dice(static_cast<std::uint64_t>(seed) * 7919 + static_cast<std::uint64_t>(kind.expected));
    const Arrow arrow = kArrows[static_cast<std::size_t>(dice.below(4))];
    const Side side = dice.chance(0.5) ? Side::left : Side::right;
    ModelKnobs knobs;
    knobs.seed = static_cast<quint32>(seed);
    knobs.noise = static_cast<float>(dice.between(1.5, 3));
    knobs.vibration = static_cast<float>(dice.between(0.03, 0.15));
    const QString spec =
        kind.spec(dice, arrowName(arrow) + (side == Side::left ? QStringLiteral(".left")
                                                               : QStringLiteral(".right")));
    const auto problem = applySensorFault(knobs, spec);
    EXPECT_FALSE(problem) << spec.toStdString();
    // A pad on USB answers about a thousand times a second; some pads and hosts, more.
    const double readingsPerSecond = seed % 10 == 0 ? 4000 : seed % 10 == 5 ? 2000 : 1000;

    const PadModel model(knobs, scriptOf(guidedCheckScript(dice)));
    SensorHealth health(recordedCurves(defaultCurve()));
    RecorderOfModel recorder(model, readingsPerSecond);
    CheckRun run;
    run.setting = spec.toStdString() + ", " + std::to_string(static_cast<int>(readingsPerSecond)) +
                  " readings/s, seed " + std::to_string(seed);
    // Asked for the findings twenty times a second, as a page showing them would.
    constexpr qint64 kLookEveryUs = 50'000;
    while (recorder.nextUs() < kCheckRestUs + kCheckSteppingUs) {
        recorder.readUntil(recorder.nextUs() + kLookEveryUs, health);
        if (run.secondsToFinding)
            continue;
        for (const SensorFinding& f : health.findings()) {
            if (!isFinding(f, kind.expected, arrow, side))
                continue;
            const qint64 nowUs = recorder.nextUs();
            run.secondsToFinding =
                static_cast<double>(std::max<qint64>(0, nowUs - kCheckRestUs)) / 1e6;
            for (const PlayedStep& step :
                 model.stepsBetween(milliseconds(kCheckRestUs / 1000), milliseconds(nowUs / 1000)))
                run.stepsToFinding += step.arrow == arrow;
            run.evidenced = !f.figures.empty() && !f.evidence.isEmpty() && 0 <= f.fromUs &&
                            f.fromUs < f.toUs && f.toUs <= nowUs;
        }
    }
    for (const SensorFinding& f : health.findings()) {
        if (!isFinding(f, kind.expected, arrow, side))
            run.wrong.push_back(describe(f));
    }
    return run;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

class GuidedCheckOnTheModel : public ::testing::TestWithParam<FaultKind> {};

// Each fault the model makes, on a random sensor, named on that sensor in at least 95 % of
// guided checks: dead and stuck within ten steps on their arrow, the others within the
// minute of stepping, each with its figures and time range; and in none of them anything
// that is not there.
TEST_P(GuidedCheckOnTheModel, NamesTheFaultOnItsSensor) {
    const FaultKind& kind = GetParam();
    const int runs = kind.undetectable ? 10 : 20;
    int named = 0;
    std::vector<double> seconds;
    std::vector<double> steps;
    for (int seed = 1; seed <= runs; ++seed) {
        const CheckRun run = runGuidedCheck(kind, seed);
        EXPECT_TRUE(run.wrong.empty()) << run.setting << ":\n  " << run.wrong.front();
        if (run.named(kind)) {
            ++named;
            seconds.push_back(*run.secondsToFinding);
            steps.push_back(run.stepsToFinding);
        } else if (!kind.undetectable) {
            std::printf(
                "  missed: %s (%s s, %d steps on its arrow, evidence %s)\n", run.setting.c_str(),
                run.secondsToFinding ? QByteArray::number(*run.secondsToFinding, 'f', 1).constData()
                                     : "never",
                run.stepsToFinding, run.evidenced ? "yes" : "no");
        }
    }
    std::printf(
        "%-13s %3d/%-3d named; seconds from the first step: median %.1f, most %.1f; steps on "
        "its arrow: median %.0f, most %.0f%s%s\n",
        kind.name, named, runs, median(seconds), largest(seconds), median(steps), largest(steps),
        kind.undetectable ? "; the readings cannot tell it: " : "",
        kind.undetectable ? kind.undetectable : "");
    if (!kind.undetectable) {
        EXPECT_GE(named, 0.95 * runs);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, GuidedCheckOnTheModel, ::testing::ValuesIn(faultKinds()),
                         [](const ::testing::TestParamInfo<FaultKind>& info) {
                             return std::string(info.param.name);
                         });

// How a player plays songs, for a script of them: what the dancing player of the model
// does not (pauses between songs, long holds, many taps), at their own pace and weight.
struct SongStyle {
    int beatMs = 300;
    double lightest = 0.55; // a normal step's peak force, from lightest to heaviest
    double heaviest = 0.9;
    double tapShare = 0.1;
    double stompShare = 0.05;
    double jumpShare = 0.05;
    double holdShare = 0.03;     // held 0.6 to 5 s
    double positionSpread = 0.4; // where the feet land, about the middle
    double songSeconds = 90;
    double pauseSeconds = 15;
};

// Songs and the pauses between them for about `minutes`, then again from the start.
QByteArray songsScript(const SongStyle& style, Dice& dice, double minutes) {
    const auto position = [&] {
        // Bell-shaped about the middle, and never off the panel.
        const double bell = dice.between(-1, 1) + dice.between(-1, 1) + dice.between(-1, 1);
        return number(std::clamp(style.positionSpread * bell, -0.9, 0.9));
    };
    const auto force = [&](double low, double high) { return number(dice.between(low, high)); };
    QByteArray text = "beat " + QByteArray::number(style.beatMs) + "ms\n";
    for (double elapsed = 0; elapsed < minutes * 60;) {
        text +=
            "idle " +
            QByteArray::number(std::lround(style.pauseSeconds * dice.between(0.5, 1.5) * 1000)) +
            "ms\n";
        const double songEnd = elapsed + style.songSeconds * dice.between(0.7, 1.3);
        while (elapsed < songEnd) {
            const QByteArray arrow = arrowWord(kArrows[static_cast<std::size_t>(dice.below(4))]);
            double kind = dice.between(0, 1);
            double seconds = style.beatMs / 1000.0;
            if (kind < style.tapShare) {
                text += "tap " + arrow + " at " + position() + " force " + force(0.12, 0.3);
            } else if ((kind -= style.tapShare) < style.stompShare) {
                text += "stomp " + arrow + " at " + position();
            } else if ((kind -= style.stompShare) < style.jumpShare) {
                Arrow other = kArrows[static_cast<std::size_t>(dice.below(4))];
                if (arrowWord(other) == arrow)
                    other = other == Arrow::left ? Arrow::right : Arrow::left;
                text += "jump " + arrow + " " + arrowWord(other) + " at " + position() + " force " +
                        force(style.lightest, style.heaviest);
            } else if ((kind -= style.jumpShare) < style.holdShare) {
                seconds = std::max(seconds, dice.between(0.6, 5));
                text += "hold " + arrow + " at " + position() + " force " +
                        force(style.lightest, style.heaviest) + " for " +
                        QByteArray::number(std::lround(seconds * 1000)) + "ms";
            } else {
                text += "step " + arrow + " at " + position() + " force " +
                        force(style.lightest, style.heaviest);
            }
            text += "\n";
            elapsed += seconds;
        }
        elapsed += style.pauseSeconds;
    }
    return text + "repeat\n";
}

struct PlaySession {
    const char* name;
    std::function<void(ModelKnobs&)> knobs;
    // Songs of a script, or else the model's dancing player.
    std::optional<SongStyle> songs;
    double hours;
};

ModelKnobs sessionKnobs(quint32 seed, const std::function<void(ModelKnobs&)>& change) {
    ModelKnobs knobs;
    knobs.seed = seed;
    change(knobs);
    return knobs;
}

SongStyle songStyle(auto change) {
    SongStyle style;
    change(style);
    return style;
}

// Eight hours of the model's fault-free play, of every weight and style and with the
// panels shaking each other by up to 15 %, name nothing. Read at 200 readings a second
// (a pad shared over the network, say), to keep the eight hours to seconds here: the
// analysis wants 25 readings a second of an arrow at rest, and has 50.
TEST(SensorHealthOnTheModel, EightHoursOfHealthyPlayNameNothing) {
    constexpr double kReadingsPerSecond = 200;
    const PlaySession sessions[] = {
        {"the dancing player, light and slow",
         [](ModelKnobs& k) {
             k.stepRate = 2.5, k.minForce = 0.35f, k.maxForce = 0.6f, k.vibration = 0.04f,
             k.noise = 1.5f;
         },
         std::nullopt, 1},
        {"the dancing player, heavy and fast",
         [](ModelKnobs& k) {
             k.stepRate = 9, k.minForce = 0.8f, k.maxForce = 1, k.vibration = 0.15f, k.noise = 2.5f;
         },
         std::nullopt, 1},
        {"songs of a light stepper", [](ModelKnobs& k) { k.vibration = 0.08f; },
         songStyle([](SongStyle& s) {
             s.beatMs = 350, s.lightest = 0.4, s.heaviest = 0.65, s.tapShare = 0.25;
         }),
         1.5},
        {"songs of a heavy stomper",
         [](ModelKnobs& k) { k.vibration = 0.15f, k.noise = 3, k.driftPerHour = 15; },
         songStyle([](SongStyle& s) {
             s.beatMs = 250, s.lightest = 0.75, s.heaviest = 1, s.stompShare = 0.3;
         }),
         1.5},
        {"holds and jumps", [](ModelKnobs& k) { k.vibration = 0.1f, k.noise = 1.5f; },
         songStyle([](SongStyle& s) {
             s.beatMs = 400, s.holdShare = 0.3, s.jumpShare = 0.3, s.positionSpread = 0.6;
         }),
         1.5},
        {"fast taps", [](ModelKnobs& k) { k.vibration = 0.15f, k.noise = 2.5f; },
         songStyle([](SongStyle& s) {
             s.beatMs = 200, s.tapShare = 0.4, s.songSeconds = 180, s.pauseSeconds = 5;
         }),
         1.5},
    };
    QElapsedTimer timer;
    timer.start();
    double hours = 0;
    quint32 seed = 500;
    for (const PlaySession& session : sessions) {
        SCOPED_TRACE(session.name);
        Dice dice(++seed);
        const ModelKnobs knobs = sessionKnobs(seed, session.knobs);
        const PadModel model(knobs, session.songs ? scriptOf(songsScript(*session.songs, dice, 20))
                                                  : nullptr);
        SensorHealth health(recordedCurves(defaultCurve()));
        RecorderOfModel recorder(model, kReadingsPerSecond);
        recorder.readUntil(static_cast<qint64>(session.hours * 3600 * kMicros), health);
        hours += session.hours;

        EXPECT_TRUE(health.findings().empty()) << describe(health.findings().front());
        const std::vector<devices::SensorSummary> sensors = health.sensors();
        ASSERT_EQ(sensors.size(), 8u);
        for (const devices::SensorSummary& summary : sensors) {
            SCOPED_TRACE((devices::directionName(summary.arrow) + QLatin1Char('.') +
                          devices::sideName(summary.side))
                             .toStdString());
            EXPECT_GE(summary.steps, 1000);
            // Songs leave the pad at rest between them: every sensor was measured there too.
            if (session.songs) {
                EXPECT_TRUE(summary.enoughToJudge);
                EXPECT_TRUE(summary.noiseCounts && summary.driftPerHour);
            }
        }
    }
    EXPECT_GE(hours, 8);
    std::printf("%.0f hours of healthy play at %.0f readings a second checked in %.1f s\n", hours,
                kReadingsPerSecond, timer.elapsed() / 1000.0);
}

// The console's sensors page reads the arrow it shows ten times a second, and those readings
// feed the same analysis: its few readings of each step (a sensor caught unloaded between two
// steps at the far edges, a step's rise caught halfway) name nothing over hours of play, the
// owner switching arrows every few minutes.
TEST(SensorHealthOnTheModel, ASinglePagesPollOfOneArrowNamesNothing) {
    constexpr double kReadingsPerSecond = 10;
    constexpr qint64 kSwitchUs = 4 * 60 * kMicros;
    const PlaySession sessions[] = {
        {"the dancing player, heavy and fast",
         [](ModelKnobs& k) {
             k.stepRate = 9, k.minForce = 0.8f, k.maxForce = 1, k.vibration = 0.15f, k.noise = 2.5f;
         },
         std::nullopt, 3},
        {"songs with holds, jumps and taps", [](ModelKnobs& k) { k.vibration = 0.12f; },
         songStyle([](SongStyle& s) {
             s.beatMs = 250, s.holdShare = 0.2, s.jumpShare = 0.2, s.tapShare = 0.3,
             s.positionSpread = 0.9;
         }),
         3},
    };
    quint32 seed = 900;
    for (const PlaySession& session : sessions) {
        SCOPED_TRACE(session.name);
        Dice dice(++seed);
        const PadModel model(sessionKnobs(seed, session.knobs),
                             session.songs ? scriptOf(songsScript(*session.songs, dice, 20))
                                           : nullptr);
        SensorHealth health(recordedCurves(defaultCurve()));
        RecorderOfModel page(model, kReadingsPerSecond, [](qint64 t) {
            return kArrows[static_cast<std::size_t>(t / kSwitchUs % 4)];
        });
        page.readUntil(static_cast<qint64>(session.hours * 3600 * kMicros), health);
        EXPECT_TRUE(health.findings().empty()) << describe(health.findings().front());
    }
}

} // namespace
} // namespace vantrelle::sim
