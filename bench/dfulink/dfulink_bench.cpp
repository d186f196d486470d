// Reading the DFU utility's progress output: N carriage-return redraws of a bar, cut
// into lines and turned into progress updates, handed over in one piece and in
// pipe-sized pieces. The fitted complexity must come out as O(N).
#include "desktop/dfu_progress_tracker.h"
#include "desktop/output_line_splitter.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray redraws(int count) {
    return QByteArray("\rDownload\t[============             ]  50%        10240 bytes")
        .repeated(count);
}

void readOutput(benchmark::State& state, qsizetype pieceSize) {
    const int count = int(state.range(0));
    const QByteArray output = redraws(count);
    for (auto _ : state) {
        dfulink::OutputLineSplitter splitter;
        dfulink::DfuProgressTracker tracker;
        double progress = 0;
        const auto take = [&](const QString& line) {
            progress += tracker.advance(line).stepProgress();
        };
        const qsizetype step = pieceSize > 0 ? pieceSize : output.size();
        for (qsizetype at = 0; at < output.size(); at += step)
            splitter.feed(output.sliced(at, std::min(step, output.size() - at)), take);
        splitter.finish(take);
        benchmark::DoNotOptimize(progress);
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * output.size());
}

void BM_RedrawsInOnePiece(benchmark::State& state) {
    readOutput(state, 0);
}
void BM_RedrawsInPipePieces(benchmark::State& state) {
    readOutput(state, 4096);
}

BENCHMARK(BM_RedrawsInOnePiece)
    ->RangeMultiplier(10)
    ->Range(1'000, 100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_RedrawsInPipePieces)
    ->RangeMultiplier(10)
    ->Range(1'000, 100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
