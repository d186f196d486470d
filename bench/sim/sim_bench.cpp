// The cost of one arrow reading of the virtual pad, the work behind every arrow state it
// answers: read back to back (a recorder polling the arrows, the clock moving a
// millisecond each round) and at scattered instants (a test asking for any moment), then
// the trigger's hard cases. Each reading runs the whole model, with nothing kept between
// readings.
#include "sim/step_script.h"
#include "sim/virtual_pad.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using namespace vantrelle::sim;
using std::chrono::milliseconds;

const std::vector<Arrow> kAll(kArrows.begin(), kArrows.end());

std::shared_ptr<const StepScript> benchScript(const char* text) {
    return std::make_shared<StepScript>(StepScript::parse(text));
}

// Readings of one of `arrows` at a time, at random instants of the first `spanMs`.
void readAtScatteredInstants(benchmark::State& state, VirtualPad& pad,
                             const std::vector<Arrow>& arrows, std::int64_t spanMs) {
    milliseconds now{0};
    pad.setClock([&now] { return now; });
    std::uint64_t draw = 1;
    for (auto _ : state) {
        draw = draw * 6364136223846793005ull + 1442695040888963407ull;
        now = milliseconds(static_cast<std::int64_t>((draw >> 33) % spanMs));
        benchmark::DoNotOptimize(pad.arrowReading(arrows[(draw >> 20) % arrows.size()]));
    }
}

// Each of `arrows` in turn, the clock a millisecond on after each round, from `from`.
void readBackToBack(benchmark::State& state, VirtualPad& pad, const std::vector<Arrow>& arrows,
                    milliseconds from) {
    milliseconds now = from;
    pad.setClock([&now] { return now; });
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pad.arrowReading(arrows[next]));
        next = (next + 1) % arrows.size();
        now += milliseconds(next == 0 ? 1 : 0);
    }
}

void BM_ReadingBackToBack(benchmark::State& state) {
    VirtualPad pad;
    readBackToBack(state, pad, kAll, milliseconds(60'000));
}
BENCHMARK(BM_ReadingBackToBack);

void BM_ReadingAtScatteredInstants(benchmark::State& state) {
    VirtualPad pad;
    readAtScatteredInstants(state, pad, kAll, 3'600'000);
}
BENCHMARK(BM_ReadingAtScatteredInstants);

// The trigger's worst case: a sensor stuck where the force sits inside the curve's band
// for hours, so the last decision lies far back; asked at scattered instants of 5 hours.
void BM_ReadingStuckInsideTheBand(benchmark::State& state) {
    VirtualPad pad;
    ModelKnobs knobs;
    applySensorFault(knobs, QStringLiteral("up.left=stuck:1998"));
    pad.setKnobs(knobs);
    pad.setScript(benchScript("idle 2s\nstep up at 1 force 0.3"));
    readAtScatteredInstants(state, pad, {Arrow::up}, 18'000'000);
}
BENCHMARK(BM_ReadingStuckInsideTheBand);

// A foot that stays on the panel for ten minutes at a force inside the band: the last
// decision is back where the foot came down.
void BM_ReadingLongHoldInsideTheBand(benchmark::State& state) {
    VirtualPad pad;
    pad.setScript(benchScript("idle 1s\nhold up at 0 force 0.4 for 600s\nrepeat"));
    readAtScatteredInstants(state, pad, {Arrow::up}, 18'000'000);
}
BENCHMARK(BM_ReadingLongHoldInsideTheBand);

// A force that hovers at the edge of the band in heavy noise: the trigger's history has
// to be read tick by tick.
void BM_ReadingNoisyHoldAtTheThreshold(benchmark::State& state) {
    VirtualPad pad;
    ModelKnobs knobs;
    knobs.noise = 60;
    pad.setKnobs(knobs);
    pad.setScript(benchScript("hold up at 0 force 0.41 for 600s\nrepeat"));
    readBackToBack(state, pad, {Arrow::up}, milliseconds(60'000));
}
BENCHMARK(BM_ReadingNoisyHoldAtTheThreshold);

} // namespace

BENCHMARK_MAIN();
