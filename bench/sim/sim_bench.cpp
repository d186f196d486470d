// The cost of one arrow reading of the virtual pad, the work behind every arrow state it
// answers: read back to back (a recorder polling one arrow, the clock moving a millisecond
// each time) and at scattered instants (a test asking for any moment).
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

} // namespace

BENCHMARK_MAIN();
