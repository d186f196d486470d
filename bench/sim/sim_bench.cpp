// The cost of one arrow reading of the virtual pad, the work behind every arrow state it
// answers: read back to back (a recorder polling the arrows, the clock moving a
// millisecond each round) and at scattered instants (a test asking for any moment), then
// the trigger's hard cases. Each reading runs the whole model, with nothing kept between
// readings.
#include "sim/step_script.h"
#include "sim/virtual_pad.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace vantrelle::sim;
using std::chrono::milliseconds;

void BM_ReadingBackToBack(benchmark::State& state) {
    VirtualPad pad;
    milliseconds now{60'000};
    pad.setClock([&now] { return now; });
    int arrow = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pad.arrowReading(kArrows[arrow]));
        arrow = (arrow + 1) & 3;
        now += milliseconds(arrow == 0 ? 1 : 0);
    }
}
BENCHMARK(BM_ReadingBackToBack);

void BM_ReadingAtScatteredInstants(benchmark::State& state) {
    VirtualPad pad;
    milliseconds now{0};
    pad.setClock([&now] { return now; });
    std::uint64_t draw = 1;
    for (auto _ : state) {
        draw = draw * 6364136223846793005ull + 1442695040888963407ull;
        now = milliseconds(static_cast<std::int64_t>((draw >> 33) % 3'600'000));
        benchmark::DoNotOptimize(pad.arrowReading(kArrows[(draw >> 20) & 3]));
    }
}
BENCHMARK(BM_ReadingAtScatteredInstants);

// The trigger's worst case: a sensor stuck where the force sits inside the curve's band
// for hours, so the last decision lies far back; asked at scattered instants of 5 hours.
void BM_ReadingStuckInsideTheBand(benchmark::State& state) {
    VirtualPad pad;
    ModelKnobs knobs;
    applySensorFault(knobs, QStringLiteral("up.left=stuck:1998"));
    pad.setKnobs(knobs);
    pad.setScript(
        std::make_shared<StepScript>(StepScript::parse("idle 2s\nstep up at 1 force 0.3")));
    milliseconds now{0};
    pad.setClock([&now] { return now; });
    std::uint64_t draw = 1;
    for (auto _ : state) {
        draw = draw * 6364136223846793005ull + 1442695040888963407ull;
        now = milliseconds(static_cast<std::int64_t>((draw >> 33) % 18'000'000));
        benchmark::DoNotOptimize(pad.arrowReading(Arrow::up));
    }
}
BENCHMARK(BM_ReadingStuckInsideTheBand);

// A foot that stays on the panel for ten minutes at a force inside the band: the last
// decision is back where the foot came down.
void BM_ReadingLongHoldInsideTheBand(benchmark::State& state) {
    VirtualPad pad;
    pad.setScript(std::make_shared<StepScript>(
        StepScript::parse("idle 1s\nhold up at 0 force 0.4 for 600s\nrepeat")));
    milliseconds now{0};
    pad.setClock([&now] { return now; });
    std::uint64_t draw = 1;
    for (auto _ : state) {
        draw = draw * 6364136223846793005ull + 1442695040888963407ull;
        now = milliseconds(static_cast<std::int64_t>((draw >> 33) % 18'000'000));
        benchmark::DoNotOptimize(pad.arrowReading(Arrow::up));
    }
}
BENCHMARK(BM_ReadingLongHoldInsideTheBand);

// A force that hovers at the edge of the band in heavy noise: the trigger's history has
// to be read tick by tick.
void BM_ReadingNoisyHoldAtTheThreshold(benchmark::State& state) {
    VirtualPad pad;
    ModelKnobs knobs;
    knobs.noise = 60;
    pad.setKnobs(knobs);
    pad.setScript(std::make_shared<StepScript>(
        StepScript::parse("hold up at 0 force 0.41 for 600s\nrepeat")));
    milliseconds now{60'000};
    pad.setClock([&now] { return now; });
    for (auto _ : state) {
        benchmark::DoNotOptimize(pad.arrowReading(Arrow::up));
        now += milliseconds(1);
    }
}
BENCHMARK(BM_ReadingNoisyHoldAtTheThreshold);

} // namespace

BENCHMARK_MAIN();
