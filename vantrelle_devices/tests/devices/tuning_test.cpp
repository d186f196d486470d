// The tuning assistant: how the analysis tells a session's rises apart and counts its
// presses (on readings made by hand), and what its proposal does on the virtual pad's
// physics, whose truth is known: on fresh sessions, no press from the neighbours' shaking
// and every light step.
#include "devices/stepbox/models/arrow_threshold_curve.h"
#include "devices/stepbox/tuning/tuning_proposal.h"
#include "simulated_session.h"

#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <numbers>

namespace vantrelle::devices {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::PlayedSession;
using testing::SessionPlan;
using testing::playGuided;

// --- Readings made by hand ------------------------------------------------------------

// A foot as the virtual pad puts it down: up in 45 ms, off over the last 80.
float footAt(int ms, int start, int length, float peak) {
    return peak * sim::stepEnvelope(ms - start, length);
}

// One swing of a shake: half a wave of 16 ms.
float swingAt(int ms, int start, float peak) {
    const int since = ms - start;
    return since >= 0 && since < 16 ? peak * std::sin(std::numbers::pi_v<float> * since / 16) : 0;
}

using ForceOf = std::function<float(ArrowDirection, int ms)>;
using PressedOf = std::function<bool(ArrowDirection, int ms)>;
using PositionOf = std::function<float(ArrowDirection, int ms)>;

// The four arrows read in turn, one a millisecond, for `lengthMs`; the pad holding the
// default curve. A load sits at 0.1 unless `positionOf` says where.
Recording madeByHand(const ForceOf& forceOf, int lengthMs, const PressedOf& pressedOf = {},
                     const PositionOf& positionOf = {}) {
    Recording recording;
    recording.header.arrows.assign(kArrowDirections.begin(), kArrowDirections.end());
    for (ArrowDirection arrow : kArrowDirections)
        recording.header.curves.emplace_back(arrow, testing::padCurve(sim::defaultCurve()));
    for (int ms = 0; ms < lengthMs; ++ms) {
        const auto arrow = static_cast<ArrowDirection>(ms % 4);
        const float force = forceOf(arrow, ms);
        RecordedReading reading;
        reading.timeUs = ms * 1000;
        reading.arrow = static_cast<quint8>(arrow);
        reading.force = force;
        reading.position = force <= 0.01f ? 0.0f : positionOf ? positionOf(arrow, ms) : 0.1f;
        reading.pressed = pressedOf && pressedOf(arrow, ms);
        recording.readings.append(reading);
    }
    recording.durationUs = lengthMs * 1000;
    return recording;
}

std::vector<PeakKind> kindsOn(const TuningAnalysis& analysis, ArrowDirection arrow) {
    std::vector<PeakKind> kinds;
    for (const TuningPeak& peak : analysis.arrow(arrow).peaks())
        kinds.push_back(peak.kind);
    return kinds;
}

TEST(TuningAnalysisTest, TellsARiseByItsLengthAndItsTimingAgainstTheNeighbours) {
    // Up's neighbours are left and right; down lies across the pad from it.
    struct Case {
        const char* name;
        ForceOf force;
        std::optional<GuidedStage> stageOnUp;
        PeakKind expected;
    };
    const auto only = [](ArrowDirection arrow, std::function<float(int)> shape) {
        return [arrow, shape](ArrowDirection a, int ms) { return a == arrow ? shape(ms) : 0.0f; };
    };
    const auto with = [](ForceOf a, ForceOf b) {
        return [a, b](ArrowDirection arrow, int ms) { return a(arrow, ms) + b(arrow, ms); };
    };
    const ForceOf leftStep = only(ArrowDirection::left, [](int ms) { return footAt(ms, 100, 200, 0.7f); });
    const ForceOf downStep = only(ArrowDirection::down, [](int ms) { return footAt(ms, 100, 200, 0.7f); });
    const ForceOf upSwing = only(ArrowDirection::up, [](int ms) { return swingAt(ms, 98, 0.12f); });
    const auto upStep = [&](float peak) {
        return only(ArrowDirection::up, [peak](int ms) { return footAt(ms, 104, 200, peak); });
    };
    const Case cases[] = {
        {"a swing as a neighbour comes down", with(leftStep, upSwing), {}, PeakKind::ringing},
        {"a swing on its own", upSwing, {}, PeakKind::bump},
        {"a swing as the arrow across comes down", with(downStep, upSwing), {}, PeakKind::bump},
        {"a step on its own", upStep(0.3f), {}, PeakKind::step},
        {"a step landing with a neighbour's (a jump)", with(leftStep, upStep(0.5f)), {}, PeakKind::step},
        {"a tenth of a neighbour's step, rising with it", with(leftStep, upStep(0.07f)), {}, PeakKind::unsure},
        {"the same in the arrow's neighbours stage", with(leftStep, upStep(0.07f)),
         GuidedStage::neighbours, PeakKind::carried},
        {"the same in the arrow's steps stage", with(leftStep, upStep(0.07f)), GuidedStage::steps,
         PeakKind::step},
        {"a foot brushing the panel", upStep(0.04f), {}, PeakKind::unsure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording = madeByHand(c.force, 600);
        if (c.stageOnUp)
            recording.stages = {{0, *c.stageOnUp, ArrowDirection::up}};
        const TuningAnalysis analysis = TuningAnalysis::ofRecording(recording);
        EXPECT_EQ(kindsOn(analysis, ArrowDirection::up), std::vector{c.expected});
    }
}

ArrowThresholdCurve flatCurve(double press, double hysteresis = 0.05) {
    return {hysteresis, hysteresis, {{-1.0, press - hysteresis}, {1.0, press - hysteresis}}};
}

TEST(TuningAnalysisTest, CountsPressesUnderACurveAsThePadWould) {
    // On up: a light step, a swing as left comes down, and a step whose force sinks to 0.1
    // in the middle (a foot shifting its weight).
    const auto force = [](ArrowDirection arrow, int ms) -> float {
        if (arrow == ArrowDirection::left)
            return footAt(ms, 600, 200, 0.7f);
        if (arrow != ArrowDirection::up)
            return 0;
        const float sink = ms >= 1150 && ms < 1190 ? 0.5f * std::sin(std::numbers::pi_v<float> * (ms - 1150) / 40) : 0;
        return footAt(ms, 100, 200, 0.3f) + swingAt(ms, 598, 0.2f) + footAt(ms, 1000, 400, 0.6f) - sink;
    };
    // The pad pressed for the light step and, once, for the sinking one.
    const auto pressed = [](ArrowDirection arrow, int ms) {
        return arrow == ArrowDirection::up && ((ms >= 150 && ms < 260) || (ms >= 1050 && ms < 1360));
    };
    const Recording recording = madeByHand(force, 1800, pressed);
    const TuningAnalysis analysis = TuningAnalysis::ofRecording(
        recording, {{ArrowDirection::up, flatCurve(0.43)}, {ArrowDirection::up, flatCurve(0.15)}});
    const ArrowTuning& up = analysis.arrow(ArrowDirection::up);
    ASSERT_EQ(up.steps(), 2);
    ASSERT_EQ(up.vibrations(), 1);

    EXPECT_EQ(up.recordedScore(), (CurveScore{2, 0, 0, 0}));
    ASSERT_EQ(up.scores().size(), 2u);
    // At 0.43 the light step never presses, and the sink to 0.1 lets go below 0.33 and
    // presses again.
    EXPECT_EQ(up.scores()[0], (CurveScore{2, 1, 0, 1}));
    // At 0.15 the swing of 0.2 presses, and the sink stays above 0.05.
    EXPECT_EQ(up.scores()[1], (CurveScore{2, 0, 1, 0}));

    const std::vector<HoldDip> dips = up.dips();
    ASSERT_EQ(dips.size(), 1u);
    EXPECT_NEAR(dips[0].force, 0.1, 0.01);
    EXPECT_NEAR(dips[0].around, 0.6, 0.01);
    EXPECT_NEAR(dips[0].timeUs, 1170'000, 4000);
}

TEST(TuningAnalysisTest, AStageSetAsideIsNotAnalysed) {
    const auto force = [](ArrowDirection arrow, int ms) {
        return arrow == ArrowDirection::up ? footAt(ms, 100, 200, 0.3f) + footAt(ms, 1000, 200, 0.5f) : 0.0f;
    };
    Recording recording = madeByHand(force, 1600);
    // The first step set aside (a stage done again), the second in the steps stage.
    recording.stages = {{50'000, GuidedStage::setAside, std::nullopt},
                        {500'000, GuidedStage::steps, ArrowDirection::up}};
    const TuningAnalysis analysis = TuningAnalysis::ofRecording(recording);
    const std::vector<TuningPeak> peaks = analysis.arrow(ArrowDirection::up).peaks();
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].force, 0.5, 0.01);
    EXPECT_EQ(analysis.progress().steps, 1);
}

// The up arrow's neighbours stage, then its steps stage: every 300 ms a step on left and
// a swing on up as it lands, the swings of `centre` spread over -0.95 to 0.65 and those of
// `edge` at 0.8 (every fifth); then steps on up across the panel, 30 of 0.7 and 20 light
// ones of `light`.
Recording shakenAtTheEdge(float centre, float edge, float light) {
    constexpr int kSwings = 100;
    constexpr int kSteps = 50;
    const int stepsFrom = kSwings * 300 + 500;
    const auto swingPosition = [](int n) { return n % 5 == 4 ? 0.8f : -0.95f + 1.6f * n / kSwings; };
    const auto stepPosition = [](int n) { return -0.9f + 1.8f * (n % 17) / 16; };
    const auto force = [=](ArrowDirection arrow, int ms) -> float {
        if (ms < stepsFrom) {
            const int n = ms / 300;
            if (n >= kSwings)
                return 0;
            if (arrow == ArrowDirection::left)
                return footAt(ms, n * 300 + 100, 200, 0.7f);
            if (arrow == ArrowDirection::up)
                return swingAt(ms, n * 300 + 98, swingPosition(n) > 0.7f ? edge : centre);
            return 0;
        }
        const int n = (ms - stepsFrom) / 300;
        if (arrow != ArrowDirection::up || n >= kSteps)
            return 0;
        return footAt(ms - stepsFrom, n * 300, 200, n % 5 < 2 ? light : 0.7f);
    };
    const auto position = [=](ArrowDirection, int ms) {
        return ms < stepsFrom ? swingPosition(ms / 300) : stepPosition((ms - stepsFrom) / 300);
    };
    Recording recording = madeByHand(force, stepsFrom + kSteps * 300 + 500, {}, position);
    recording.stages = {{0, GuidedStage::neighbours, ArrowDirection::up},
                        {stepsFrom * 1000, GuidedStage::steps, ArrowDirection::up}};
    return recording;
}

TEST(TuningProposalByPosition, TheCurveRisesWhereTheShakingIsStronger) {
    const TuningAnalysis analysis = TuningAnalysis::ofRecording(shakenAtTheEdge(0.1f, 0.2f, 0.38f));
    const ArrowTuning& up = analysis.arrow(ArrowDirection::up);
    ASSERT_EQ(up.vibrations(), 100);
    ASSERT_EQ(up.steps(), 50);
    const ArrowProposal proposal = proposeFor(analysis, ArrowDirection::up);
    ASSERT_EQ(proposal.verdict, ProposalVerdict::proposed) << proposal.summary.toStdString();
    const float top = static_cast<float>(proposal.curve->topHysteresis);
    const auto pressAt = [&](float position) { return thresholdAt(*proposal.curve, position) + top; };
    // Between 0.1 and 0.38 with their margins in the middle, between 0.2 and 0.38 at the edge.
    EXPECT_NEAR(pressAt(-0.5f), (0.1 * 1.15 + 0.01 + 0.38 * 0.9) / 2, 0.005);
    EXPECT_NEAR(pressAt(0.9f), (0.2 * 1.15 + 0.01 + 0.38 * 0.9) / 2, 0.005);
    for (const PressWindow& window : proposal.windows) {
        SCOPED_TRACE(window.from);
        const float middle = static_cast<float>(window.from + 0.05);
        EXPECT_GE(pressAt(middle), window.lowest - 1e-3);
        EXPECT_LE(pressAt(middle), window.highest + 1e-3);
    }
}

TEST(TuningProposalByPosition, WhereNothingFitsTheStretchIsSaidInWords) {
    const ArrowProposal proposal =
        proposeFor(TuningAnalysis::ofRecording(shakenAtTheEdge(0.1f, 0.42f, 0.38f)), ArrowDirection::up);
    EXPECT_EQ(proposal.verdict, ProposalVerdict::noSafeThreshold);
    EXPECT_FALSE(proposal.curve);
    ASSERT_EQ(proposal.unsafe.size(), 1u);
    EXPECT_EQ(proposal.unsafe[0].text.toStdString(),
              "between 0.6 and 1.0 vibration reaches 0.42 and light steps 0.38: no safe threshold; "
              "check the panel's mounting");
    EXPECT_EQ(proposal.summary.toStdString(),
              "Between 0.6 and 1.0 vibration reaches 0.42 and light steps 0.38: no safe threshold; "
              "check the panel's mounting");
}

// --- The virtual pad's physics ----------------------------------------------------------

// What a pad accepts: 1 to 16 points in order, kept apart, forces in range.
void expectThePadTakes(const ArrowThresholdCurve& curve) {
    ASSERT_GE(curve.points.size(), 1u);
    EXPECT_LE(curve.points.size(), static_cast<std::size_t>(kMaxCurvePoints));
    for (std::size_t i = 1; i < curve.points.size(); ++i)
        EXPECT_TRUE(keptApartOnPad(curve.points[i - 1].position(), curve.points[i].position()));
    for (const ArrowThresholdCurvePoint& point : curve.points) {
        EXPECT_GE(point.force(), 0.0);
        EXPECT_LE(point.force(), 1.0);
    }
}

// Light taps are 0.3 to 0.45 of a normal step of 0.7; normal steps 0.67 at the least.
constexpr float kLightBelow = 0.5f;

struct ShakeCase {
    const char* name;
    float vibration; // of the neighbours' step force
    bool stomps;
    bool jumps;
};

class TuningOnThePad : public ::testing::TestWithParam<ShakeCase> {};

// Vibration of 5 to 15% of a normal step: at 5% stomps and jumps onto both neighbours
// (twice 5% of full force), at 10% stomps, at 15% the neighbours' normal steps.
INSTANTIATE_TEST_SUITE_P(Shaking, TuningOnThePad,
                         ::testing::Values(ShakeCase{"FivePercent", 0.05f, true, true},
                                           ShakeCase{"TenPercent", 0.10f, true, false},
                                           ShakeCase{"FifteenPercent", 0.15f, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TuningOnThePad, FreshSessionsHaveNoGhostAndEveryLightStep) {
    const ShakeCase& shake = GetParam();
    SessionPlan plan;
    plan.stomps = shake.stomps;
    plan.jumps = shake.jumps;
    plan.seed = 11;
    const Recording recording = playGuided(plan, shake.vibration).recording();
    const TuningReport report = tuneRecording(recording);
    ASSERT_EQ(report.proposal.arrows.size(), 4u);
    ASSERT_TRUE(report.proposal.complete());
    for (const ArrowProposal& arrow : report.proposal.arrows) {
        SCOPED_TRACE(directionName(arrow.arrow).toStdString());
        expectThePadTakes(*arrow.curve);
        // The pad's band stays: it has no command to change it.
        EXPECT_EQ(arrow.curve->topHysteresis, arrow.current->topHysteresis);
        // The recorded session itself, replayed: the default curve misses the light taps.
        EXPECT_EQ(arrow.proposedScore->missed, 0);
        EXPECT_EQ(arrow.proposedScore->ghosts, 0);
        EXPECT_GT(arrow.currentScore->missed, 0);
    }
    // The same recording gives the same proposal.
    const TuningProposal again = tuneRecording(recording).proposal;
    for (std::size_t i = 0; i < again.arrows.size(); ++i) {
        EXPECT_EQ(again.arrows[i].curve, report.proposal.arrows[i].curve);
        EXPECT_EQ(again.arrows[i].summary, report.proposal.arrows[i].summary);
    }

    testing::TruthScore tally;
    for (const quint32 seed : {101u, 202u}) {
        SessionPlan fresh = plan;
        fresh.seed = seed;
        const PlayedSession session = playGuided(fresh, shake.vibration);
        for (const ArrowProposal& arrow : report.proposal.arrows)
            tally += testing::scoreOnModel(session.model, arrow.arrow, *arrow.curve, session.length,
                                           kLightBelow * plan.stepForce);
        if (seed != 101u)
            continue;
        // The check sees ghosts where there are some: a curve pressing under the shaking.
        const ArrowProposal& up = *report.proposal.find(ArrowDirection::up);
        EXPECT_GT(testing::scoreOnModel(session.model, ArrowDirection::up,
                                        flatCurve(0.8 * up.strongestVibration, 0.01), session.length,
                                        kLightBelow * plan.stepForce)
                      .ghosts,
                  0);
    }
    EXPECT_EQ(tally.ghosts, 0);
    EXPECT_GE(tally.lightSteps, 40);
    EXPECT_GE(tally.lightPressed(), 0.99) << tally.lightMissed << " of " << tally.lightSteps << " missed";
}

TEST(TuningFreePlay, ASongWithoutStagesGivesAProposalThatHoldsOnTheNextSongs) {
    // The virtual pad's own dancer: steps of 0.45 to 0.75, taps of 0.12 to 0.24, a jump
    // onto left and right (both of up's and down's neighbours) and a hold, four steps a
    // second, the neighbours shaking at 3%.
    sim::ModelKnobs knobs;
    knobs.vibration = 0.03f;
    knobs.minForce = 0.45f;
    knobs.maxForce = 0.75f;
    knobs.seed = 5;
    const TuningReport report = tuneRecording(testing::recordModel(sim::PadModel(knobs), 60s));
    ASSERT_TRUE(report.proposal.complete());
    for (const ArrowProposal& arrow : report.proposal.arrows) {
        EXPECT_GT(arrow.steps, 50);
        EXPECT_EQ(report.analysis->arrow(arrow.arrow).unsure(), 0);
    }
    testing::TruthScore tally;
    for (const quint32 seed : {6u, 7u}) {
        knobs.seed = seed;
        const sim::PadModel song(knobs);
        for (const ArrowProposal& arrow : report.proposal.arrows)
            tally += testing::scoreOnModel(song, arrow.arrow, *arrow.curve, 30s, 0.3f);
    }
    EXPECT_EQ(tally.ghosts, 0);
    EXPECT_GE(tally.lightSteps, 20);
    EXPECT_GE(tally.lightPressed(), 0.99) << tally.lightMissed << " of " << tally.lightSteps << " missed";
}

struct ProposalCase {
    const char* name;
    std::function<Recording()> session;
    // In arrow order.
    std::array<ProposalVerdict, 4> verdicts;
    ArrowDirection told; // the arrow whose words are checked
    std::vector<const char*> words;
};

class TuningProposalCases : public ::testing::TestWithParam<ProposalCase> {};

Recording guidedWith(std::function<void(SessionPlan&)> change, float vibration,
                     const char* fault = nullptr) {
    SessionPlan plan;
    plan.seed = 21;
    change(plan);
    sim::ModelKnobs knobs;
    if (fault)
        sim::applySensorFault(knobs, QString::fromLatin1(fault));
    return playGuided(plan, vibration, knobs).recording();
}

using V = ProposalVerdict;
constexpr auto kLeft = ArrowDirection::left;
constexpr auto kUp = ArrowDirection::up;

INSTANTIATE_TEST_SUITE_P(
    Sessions, TuningProposalCases,
    ::testing::Values(
        // Stomps and jumps onto both neighbours at 15%: twice 0.15 rings where light taps
        // reach 0.21.
        ProposalCase{"NothingSeparatesShakingFromLightSteps",
                     [] { return guidedWith([](SessionPlan&) {}, 0.15f); },
                     {V::noSafeThreshold, V::noSafeThreshold, V::noSafeThreshold, V::noSafeThreshold},
                     kLeft,
                     {"Between -1.0 and 1.0 vibration reaches 0.3", "and light steps 0.21",
                      ": no safe threshold; check the panel's mounting"}},
        // The other arrows' steps stages still shake each arrow.
        ProposalCase{"NoNeighboursStage",
                     [] { return guidedWith([](SessionPlan& p) { p.neighboursStage = false; }, 0.10f); },
                     {V::proposed, V::proposed, V::proposed, V::proposed},
                     kUp,
                     {"above vibration up to 0.0", "under light steps down to 0.21"}},
        // Nothing at all beside it: the curve goes just under the light steps.
        ProposalCase{"NothingShookTheArrow",
                     [] {
                         return guidedWith(
                             [](SessionPlan& p) {
                                 p.arrows = {kUp};
                                 p.neighboursStage = false;
                             },
                             0.10f);
                     },
                     {V::tooLittle, V::tooLittle, V::proposed, V::tooLittle},
                     kUp,
                     {"with no vibration recorded"}},
        ProposalCase{"ADeadSensor",
                     [] { return guidedWith([](SessionPlan&) {}, 0.05f, "up.left=dead"); },
                     {V::proposed, V::proposed, V::sensorFault, V::proposed},
                     kUp,
                     {"The left sensor of the up arrow reads nothing when stepped on",
                      "nothing is proposed for the up arrow until it is fixed"}},
        ProposalCase{"AStuckSensor",
                     [] { return guidedWith([](SessionPlan&) {}, 0.05f, "up.right=stuck:2100"); },
                     {V::proposed, V::proposed, V::sensorFault, V::proposed},
                     kUp,
                     {"The right sensor of the up arrow is stuck"}},
        ProposalCase{"ThreeSteps",
                     [] {
                         const QByteArray script = "idle 1s\nstep up at -0.5 0 0.5\n";
                         const sim::PadModel model = testing::scriptedModel(script, 0.05f, 3);
                         return testing::recordModel(model, 3s);
                     },
                     {V::tooLittle, V::tooLittle, V::tooLittle, V::tooLittle},
                     kUp,
                     {"Only 3 of the up arrow's own steps were recorded"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TuningProposalCases, GiveTheirVerdictInWords) {
    const ProposalCase& c = GetParam();
    const TuningReport report = tuneRecording(c.session());
    ASSERT_EQ(report.proposal.arrows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const ArrowProposal& arrow = report.proposal.arrows[i];
        SCOPED_TRACE(directionName(arrow.arrow).toStdString());
        EXPECT_EQ(arrow.verdict, c.verdicts[i]) << arrow.summary.toStdString();
        // A curve exactly when proposed, and nothing under it to apply otherwise.
        EXPECT_EQ(arrow.curve.has_value(), arrow.verdict == V::proposed);
        EXPECT_EQ(arrow.proposedScore.has_value(), arrow.verdict == V::proposed);
    }
    const ArrowProposal& told = *report.proposal.find(c.told);
    for (const char* words : c.words)
        EXPECT_THAT(told.summary.toStdString(), HasSubstr(words));
    switch (told.verdict) {
    case V::noSafeThreshold:
        ASSERT_FALSE(told.unsafe.empty());
        EXPECT_GT(told.unsafe[0].vibration, told.unsafe[0].lightStep);
        break;
    case V::sensorFault:
        ASSERT_TRUE(told.fault);
        EXPECT_EQ(told.fault->arrow, c.told);
        break;
    case V::proposed:
        expectThePadTakes(*told.curve);
        break;
    default:
        break;
    }
}

TEST(TuningProposalNotes, SayWhatTheSessionLacked) {
    const TuningReport report = tuneRecording(guidedWith(
        [](SessionPlan& p) {
            p.arrows = {kUp};
            p.neighboursStage = false;
            p.lightestShare = 0.7f; // no light taps either
            p.heaviestTapShare = 0.8f;
        },
        0.10f));
    const ArrowProposal& up = *report.proposal.find(kUp);
    ASSERT_EQ(up.verdict, V::proposed);
    EXPECT_THAT(up.notes.join(QLatin1Char('\n')).toStdString(),
                ::testing::AllOf(HasSubstr("No vibration from the neighbours was recorded"),
                                 HasSubstr("No light steps were recorded")));
}

TEST(TuningProgress, EachGuidedStageSaysWhenItHasEnough) {
    SessionPlan plan;
    plan.arrows = {kUp};
    const PlayedSession session = playGuided(plan, 0.10f);
    const Recording recording = session.recording();
    TuningAnalysis analysis(recording.header);
    std::vector<StageProgress> ends;
    std::size_t next = 0;
    recording.readings.forEach([&](const RecordedReading& reading) {
        if (next < session.marks.size() && session.marks[next].timeUs <= reading.timeUs) {
            if (next > 0)
                ends.push_back(analysis.progress());
            analysis.mark(session.marks[next++]);
        }
        analysis.add(reading);
    });
    ends.push_back(analysis.progress());
    ASSERT_EQ(ends.size(), 4u); // idle, steps, neighbours, hold

    // A three-second idle stage is short of the eight a proposal wants.
    EXPECT_EQ(ends[0].stage, GuidedStage::idle);
    EXPECT_FALSE(ends[0].enough);
    EXPECT_NEAR(ends[0].quietUs, 3'500'000, 300'000);

    const StageProgress& steps = ends[1];
    EXPECT_EQ(steps.arrow, kUp);
    EXPECT_EQ(steps.steps, 13);
    EXPECT_EQ(steps.lightSteps, 6);
    EXPECT_EQ(steps.stepsByThird[0] + steps.stepsByThird[1] + steps.stepsByThird[2], 13);
    EXPECT_GE(*std::min_element(steps.stepsByThird.begin(), steps.stepsByThird.end()), 3);
    EXPECT_TRUE(steps.enough);
    ASSERT_EQ(steps.peaks.size(), 13u);
    EXPECT_NEAR(steps.peaks[0].position, -0.8, 0.06);

    EXPECT_EQ(ends[2].stage, GuidedStage::neighbours);
    EXPECT_EQ(ends[2].neighbourSteps, 2 * (3 + 2 + 2));
    EXPECT_GE(ends[2].vibrations, 10);
    EXPECT_TRUE(ends[2].enough);

    EXPECT_EQ(ends[3].stage, GuidedStage::hold);
    EXPECT_NEAR(ends[3].longestStepUs, 3'000'000, 50'000);
    EXPECT_TRUE(ends[3].enough);
}

} // namespace
} // namespace vantrelle::devices
