#pragma once

// Needs stepbox_sim.
#include "devices/stepbox/recording/recording.h"
#include "sim/pad_model.h"
#include "sim/step_script.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace vantrelle::testing {

// A session on the virtual pad's physics whose truth a test knows: the tuning assistant's
// guided stages played from a script, read as the recorder reads a pad (one arrow a
// millisecond, in turn), faster than real time.
struct SessionPlan {
    std::vector<devices::ArrowDirection> arrows{devices::kArrowDirections.begin(),
                                                devices::kArrowDirections.end()};
    // The owner's normal step, and the light taps as shares of it (drawn within the range).
    float stepForce = 0.7f;
    float lightestShare = 0.3f;
    float heaviestTapShare = 0.45f;
    // What the neighbours stage does on the arrows beside: steps at `neighbourForce`, then
    // stomps at full force and a jump onto both neighbours at once, if asked.
    float neighbourForce = 0.7f;
    bool stomps = true;
    bool jumps = true;
    bool idleStage = true;
    bool stepsStage = true;
    bool neighboursStage = true;
    bool holdStage = true;
    // Where the steps land and how hard the taps are, within the plan.
    quint32 seed = 1;
};

struct SessionScript {
    QByteArray text;
    // The stage marks, one per stage, a little before its first step.
    std::vector<devices::StageMark> marks;
};

inline sim::Arrow simArrow(devices::ArrowDirection arrow) {
    return static_cast<sim::Arrow>(static_cast<int>(arrow) + 1);
}

inline QByteArray simArrowName(devices::ArrowDirection arrow) {
    return devices::directionName(arrow).toLatin1();
}

inline SessionScript guidedScript(const SessionPlan& plan) {
    std::mt19937 draws(plan.seed);
    const auto unit = [&draws] { return static_cast<float>(draws() % 10'000) / 10'000.0f; };
    const auto number = [](float value) { return QByteArray::number(value, 'f', 3); };
    struct Section {
        QByteArray text;
        devices::GuidedStage stage;
        std::optional<devices::ArrowDirection> arrow;
    };
    std::vector<Section> sections;
    if (plan.idleStage)
        sections.push_back({"idle 3s\n", devices::GuidedStage::idle, std::nullopt});
    for (devices::ArrowDirection arrow : plan.arrows) {
        const QByteArray name = simArrowName(arrow);
        if (plan.stepsStage) {
            QByteArray text;
            for (float at : {-0.8f, -0.4f, 0.0f, 0.4f, 0.8f, -0.6f, 0.6f})
                text += "step " + name + " at " + number(at + 0.1f * (unit() - 0.5f)) + " force " +
                        number(plan.stepForce * (0.95f + 0.1f * unit())) + "\n";
            for (float at : {-0.7f, -0.3f, 0.0f, 0.3f, 0.7f}) {
                const float share =
                    plan.lightestShare + (plan.heaviestTapShare - plan.lightestShare) * unit();
                text += "tap " + name + " at " + number(at + 0.1f * (unit() - 0.5f)) + " force " +
                        number(plan.stepForce * share) + "\n";
            }
            // The lightest a session may have, so that every session shows its range.
            text += "tap " + name + " at " + number(0.6f * (unit() - 0.5f)) + " force " +
                    number(plan.stepForce * plan.lightestShare) + "\n";
            sections.push_back({text, devices::GuidedStage::steps, arrow});
        }
        if (plan.neighboursStage) {
            QByteArray text;
            const auto neighbours = devices::adjacentArrows(arrow);
            for (devices::ArrowDirection neighbour : neighbours) {
                const QByteArray other = simArrowName(neighbour);
                for (int i = 0; i < 3; ++i)
                    text += "step " + other + " at " + number(1.6f * (unit() - 0.5f)) + " force " +
                            number(plan.neighbourForce) + "\n";
                if (plan.stomps)
                    text += "stomp " + other + " at " + number(unit() - 0.5f) + " x2\n";
            }
            if (plan.jumps)
                text += "jump " + simArrowName(neighbours[0]) + " " + simArrowName(neighbours[1]) +
                        " force 1 x2\n";
            sections.push_back({text, devices::GuidedStage::neighbours, arrow});
        }
        if (plan.holdStage)
            sections.push_back({"hold " + name + " at 0 force " + number(plan.stepForce) + " for 3s\n",
                                devices::GuidedStage::hold, arrow});
    }

    SessionScript script;
    script.text = "beat 400ms\nidle 500ms\n";
    for (const Section& section : sections) {
        // A stage's first step: the steps of everything before it.
        const std::size_t before =
            sim::StepScript::parse(script.text + "idle 1ms\n").steps().size();
        script.text += section.text;
        const sim::StepScript whole = sim::StepScript::parse(script.text);
        const std::int64_t startMs = section.stage == devices::GuidedStage::idle
                                         ? whole.length().count() - 3000
                                         : whole.steps()[before].startMs() - 150;
        script.marks.push_back({startMs * 1000, section.stage, section.arrow});
        script.text += "idle 600ms\n";
    }
    return script;
}

inline sim::ThresholdCurve simCurve(const devices::ArrowThresholdCurve& curve) {
    sim::ThresholdCurve out{static_cast<float>(curve.bottomHysteresis),
                            static_cast<float>(curve.topHysteresis),
                            {}};
    for (const auto& point : curve.points)
        out.points.push_back({static_cast<float>(point.position()), static_cast<float>(point.force())});
    return out;
}

inline devices::ArrowThresholdCurve padCurve(const sim::ThresholdCurve& curve) {
    devices::ArrowThresholdCurve out{curve.bottomHysteresis, curve.topHysteresis, {}};
    for (const sim::CurvePoint& point : curve.points)
        out.points.emplace_back(point.position, point.force);
    return out;
}

// The session read from the pad's power-on to `length` as a recording of the four arrows,
// the pad holding its default curve on each, with the script's stage marks.
inline devices::Recording recordModel(const sim::PadModel& model, std::chrono::milliseconds length,
                                      std::vector<devices::StageMark> marks = {}) {
    devices::Recording recording;
    recording.header.consoleVersion = QStringLiteral("0.9.0");
    recording.header.started = QDateTime(QDate(2026, 12, 17), QTime(18, 0), Qt::UTC);
    recording.header.pad.serialNumber = 12345678;
    recording.header.pad.firmware = QStringLiteral("1.2.12");
    recording.header.arrows.assign(devices::kArrowDirections.begin(), devices::kArrowDirections.end());
    const sim::ThresholdCurve curve = sim::defaultCurve();
    for (devices::ArrowDirection arrow : devices::kArrowDirections)
        recording.header.curves.emplace_back(arrow, padCurve(curve));
    for (std::int64_t ms = 0; ms < length.count(); ++ms) {
        const auto arrow = static_cast<devices::ArrowDirection>(ms % 4);
        const sim::ArrowReading r = model.reading(simArrow(arrow), curve, std::chrono::milliseconds(ms));
        devices::RecordedReading reading;
        reading.timeUs = ms * 1000;
        reading.arrow = static_cast<quint8>(arrow);
        reading.position = r.position;
        reading.force = r.force;
        reading.leftSensor = r.leftSensor;
        reading.rightSensor = r.rightSensor;
        reading.pressed = r.pressed;
        recording.readings.append(reading);
    }
    recording.durationUs = length.count() * 1000;
    recording.stages = std::move(marks);
    return recording;
}

inline sim::PadModel scriptedModel(const QByteArray& script, float vibration, quint32 seed,
                                   sim::ModelKnobs knobs = {}) {
    knobs.vibration = vibration;
    knobs.seed = seed;
    knobs.stepRate = 0;
    return sim::PadModel(knobs, std::make_shared<const sim::StepScript>(sim::StepScript::parse(script)));
}

// A guided session played on the virtual pad, to read or to judge a curve on.
struct PlayedSession {
    sim::PadModel model;
    std::chrono::milliseconds length;
    std::vector<devices::StageMark> marks;

    devices::Recording recording() const { return recordModel(model, length, marks); }
};

inline PlayedSession playGuided(const SessionPlan& plan, float vibration, sim::ModelKnobs knobs = {}) {
    const SessionScript script = guidedScript(plan);
    sim::PadModel model = scriptedModel(script.text, vibration, plan.seed, knobs);
    const auto played = std::dynamic_pointer_cast<const sim::StepScript>(model.script())->length();
    return {std::move(model), played + std::chrono::seconds(1), script.marks};
}

// How the pad's own trigger, checked on every millisecond tick, treats a session's steps
// under a curve: the truth the proposal is judged by.
struct TruthScore {
    int steps = 0;
    int missed = 0;
    int lightSteps = 0;
    int lightMissed = 0;
    // Presses while the arrow had no foot on it: from the neighbours' shaking.
    int ghosts = 0;

    TruthScore& operator+=(const TruthScore& other) {
        steps += other.steps;
        missed += other.missed;
        lightSteps += other.lightSteps;
        lightMissed += other.lightMissed;
        ghosts += other.ghosts;
        return *this;
    }
    double lightPressed() const {
        return lightSteps == 0 ? 0 : double(lightSteps - lightMissed) / lightSteps;
    }
};

inline TruthScore scoreOnModel(const sim::PadModel& model, devices::ArrowDirection arrow,
                               const devices::ArrowThresholdCurve& curve,
                               std::chrono::milliseconds length, float lightBelow) {
    const sim::ThresholdCurve simulated = simCurve(curve);
    std::vector<sim::PlayedStep> own;
    for (const sim::PlayedStep& step : model.stepsBetween(std::chrono::milliseconds(0), length))
        if (step.arrow == simArrow(arrow))
            own.push_back(step);
    std::vector<bool> pressedStep(own.size(), false);
    TruthScore score;
    bool pressed = false;
    for (std::int64_t ms = 0; ms < length.count(); ++ms) {
        const bool now = model.reading(simArrow(arrow), simulated, std::chrono::milliseconds(ms)).pressed;
        if (now && !pressed) {
            const auto during = std::find_if(own.begin(), own.end(), [ms](const sim::PlayedStep& s) {
                return ms >= s.startMs() && ms <= s.endMs() + 20;
            });
            if (during == own.end())
                ++score.ghosts;
            else
                pressedStep[static_cast<std::size_t>(during - own.begin())] = true;
        }
        pressed = now;
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
        const bool light = own[i].peakForce < lightBelow;
        ++score.steps;
        score.lightSteps += light ? 1 : 0;
        score.missed += pressedStep[i] ? 0 : 1;
        score.lightMissed += light && !pressedStep[i] ? 1 : 0;
    }
    return score;
}

} // namespace vantrelle::testing
