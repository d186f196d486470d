// tuning_bench [FRESH] [MINUTES] [ROUNDS]
//
// The tuning assistant on the virtual pad's physics. For each kind of session (a guided
// one with the neighbours shaking at 5, 10 and 15% of a step, and a song of free play),
// a proposal from one session, then FRESH (3) sessions of other seeds, other positions
// and other taps played on the pad, whose own trigger on every millisecond counts the
// light steps pressed and the presses with no foot on the arrow (ghosts) under the
// default curve and under the proposal. Then the analysis's cost a reading over MINUTES
// (10) of free play read at a thousand readings a second, beside a bare walk over the
// same readings: the best of ROUNDS (5).
#include "devices/stepbox/health/sensor_health.h"
#include "devices/stepbox/tuning/tuning_proposal.h"
#include "simulated_session.h"

#include <QElapsedTimer>
#include <span>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace vantrelle;
using namespace vantrelle::devices;
using namespace std::chrono_literals;

namespace {

void printScore(const char* name, const testing::TruthScore& s) {
    std::printf("    %-9s light steps pressed %4d of %4d (%5.1f%%)  all steps %4d of %4d  ghosts %3d\n",
                name, s.lightSteps - s.lightMissed, s.lightSteps, 100.0 * s.lightPressed(),
                s.steps - s.missed, s.steps, s.ghosts);
}

// A session to fit on, and fresh ones to judge the proposal on.
struct Kind {
    const char* name;
    float lightBelow;
    std::function<Recording()> fit;
    // The pad and the length of fresh session `n`.
    std::function<std::pair<sim::PadModel, std::chrono::milliseconds>(int n)> fresh;
};

Kind guided(const char* name, float vibration, bool stomps, bool jumps) {
    testing::SessionPlan plan;
    plan.stomps = stomps;
    plan.jumps = jumps;
    plan.seed = 11;
    return {name, 0.5f * plan.stepForce,
            [=] { return testing::playGuided(plan, vibration).recording(); },
            [=](int n) {
                testing::SessionPlan fresh = plan;
                fresh.seed = 1000 + static_cast<quint32>(n);
                testing::PlayedSession session = testing::playGuided(fresh, vibration);
                return std::pair{std::move(session.model), session.length};
            }};
}

Kind song() {
    sim::ModelKnobs knobs;
    knobs.vibration = 0.03f;
    knobs.minForce = 0.45f;
    knobs.maxForce = 0.75f;
    knobs.seed = 5;
    return {"free play, 3%", 0.3f, [=] { return testing::recordModel(sim::PadModel(knobs), 60s); },
            [=](int n) {
                sim::ModelKnobs fresh = knobs;
                fresh.seed = 1000 + static_cast<quint32>(n);
                return std::pair{sim::PadModel(fresh), std::chrono::milliseconds(60s)};
            }};
}

} // namespace

int main(int argc, char** argv) {
    const int freshSessions = argc > 1 ? std::atoi(argv[1]) : 3;
    const double minutes = argc > 2 ? std::atof(argv[2]) : 10;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

    std::printf("Fresh sessions (%d of each kind) under the default curve and under the proposal\n",
                freshSessions);
    const Kind kinds[] = {guided("guided, 5%", 0.05f, true, true), guided("guided, 10%", 0.10f, true, false),
                          guided("guided, 15%", 0.15f, false, false), song()};
    for (const Kind& kind : kinds) {
        const TuningProposal proposal = tuneRecording(kind.fit()).proposal;
        std::printf("  %s:", kind.name);
        for (const ArrowProposal& arrow : proposal.arrows)
            std::printf(" %s %s", qPrintable(directionName(arrow.arrow)), qPrintable(verdictName(arrow.verdict)));
        std::printf("\n");
        testing::TruthScore before;
        testing::TruthScore after;
        for (int n = 0; n < freshSessions; ++n) {
            const auto [model, length] = kind.fresh(n);
            for (const ArrowProposal& arrow : proposal.arrows) {
                before += testing::scoreOnModel(model, arrow.arrow, *arrow.current, length, kind.lightBelow);
                if (arrow.curve)
                    after += testing::scoreOnModel(model, arrow.arrow, *arrow.curve, length, kind.lightBelow);
            }
        }
        printScore("default", before);
        printScore("proposal", after);
    }

    sim::ModelKnobs knobs;
    knobs.vibration = 0.06f;
    const Recording recording = testing::recordModel(sim::PadModel(knobs),
                                                     std::chrono::milliseconds(static_cast<qint64>(minutes * 60'000)));
    std::vector<RecordedReading> readings;
    readings.reserve(recording.readings.size());
    recording.readings.forEach([&](const RecordedReading& r) { readings.push_back(r); });
    QElapsedTimer timer;
    double best = 1e300;
    double walk = 1e300;
    double propose = 1e300;
    double health = 1e300;
    int steps = 0;
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        quint64 sum = 0;
        for (const RecordedReading& reading : readings)
            sum += reading.leftSensor;
        walk = std::min(walk, timer.nsecsElapsed() / 1e9 + (sum == 0 ? 1e-9 : 0));

        timer.restart();
        TuningAnalysis analysis(recording.header);
        for (const RecordedReading& reading : readings)
            analysis.add(reading);
        analysis.finish();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        steps = analysis.arrow(ArrowDirection::left).steps();

        timer.restart();
        SensorHealth alone = SensorHealth::forRecording(recording.header);
        alone.add(std::span<const RecordedReading>(readings));
        health = std::min(health, timer.nsecsElapsed() / 1e9 + (alone.findings().empty() ? 0 : 1e-9));

        timer.restart();
        const TuningProposal proposal = proposeTuning(analysis);
        propose = std::min(propose, timer.nsecsElapsed() / 1e9 + (proposal.arrows.empty() ? 1e-9 : 0));
    }
    const double count = static_cast<double>(readings.size());
    std::printf("%.0f readings (%.0f min of free play at a thousand a second), best of %d rounds\n", count,
                minutes, rounds);
    std::printf("  tuning analysis  %8.1f ns a reading  %6.1f M readings/s  %5.1f h of play/s  (%d steps on left)\n",
                best / count * 1e9, count / best / 1e6, minutes / 60 / best, steps);
    std::printf("    of which the sensor health check it runs alongside  %5.1f ns\n",
                health / count * 1e9);
    std::printf("  bare walk        %8.1f ns a reading: the analysis costs %.0f times as much\n",
                walk / count * 1e9, best / walk);
    std::printf("  the proposal     %8.3f ms for the four arrows\n", propose * 1e3);
    return 0;
}
