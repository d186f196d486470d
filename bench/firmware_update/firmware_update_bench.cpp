// Two figures of the firmware update, each beside the baseline it should be read against:
//  - a local Intel HEX image holding 1 MiB of firmware: reading the file, parsing and
//    converting it, and the whole preparation the run does (read, convert, write the
//    binary); the goal is parse-and-convert under 3x the read;
//  - the update run's own work for each line the DFU utility prints (log, state, holder,
//    a listener reading the state) beside cutting and reading those lines.
#include "desktop/dfu_progress_tracker.h"
#include "desktop/output_line_splitter.h"
#include "firmware_update/image/firmware_image.h"
#include "firmware_update/image/intel_hex.h"
#include "firmware_update/state/update_cubit.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace vantrelle::firmware;

// 1 MiB of firmware at 0x08000000 in 16-byte records, as toolchains write it.
QByteArray hexOfOneMebibyte() {
    QByteArray text;
    quint32 upper = 0xFFFFFFFF;
    for (quint32 address = 0x08000000; address < 0x08100000; address += 16) {
        if (address >> 16 != upper) {
            upper = address >> 16;
            const quint8 record[] = {2, 0, 0, 4, quint8(upper >> 8), quint8(upper)};
            quint8 sum = 0;
            for (quint8 b : record)
                sum += b;
            text += ':' + QByteArray(reinterpret_cast<const char*>(record), 6).toHex().toUpper() +
                    QByteArray(1, char(quint8(0x100 - sum))).toHex().toUpper() + "\r\n";
        }
        QByteArray record(4 + 16, '\0');
        record[0] = 16;
        record[1] = char(address >> 8);
        record[2] = char(address);
        quint8 sum = 16 + quint8(address >> 8) + quint8(address);
        for (int i = 0; i < 16; ++i) {
            record[4 + i] = char(address * 31 + i * 7);
            sum += quint8(record[4 + i]);
        }
        text += ':' + record.toHex().toUpper() +
                QByteArray(1, char(quint8(0x100 - sum))).toHex().toUpper() + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

struct HexFile {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;

    HexFile() {
        path = dir.filePath(QStringLiteral("firmware.hex"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        size = file.write(hexOfOneMebibyte());
    }
};

HexFile& hexFile() {
    static HexFile file;
    return file;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void BM_ReadHexFile(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(hexFile().path));
    state.SetBytesProcessed(state.iterations() * hexFile().size);
}

// A second baseline: the same file read line by line, as any line-oriented reader must.
void BM_ReadHexFileByLines(benchmark::State& state) {
    for (auto _ : state) {
        QFile file(hexFile().path);
        file.open(QIODevice::ReadOnly);
        qsizetype lines = 0;
        while (!file.atEnd())
            lines += file.readLine().size() > 0 ? 1 : 0;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * hexFile().size);
}

void BM_ReadParseAndConvertHexFile(benchmark::State& state) {
    for (auto _ : state) {
        QFile file(hexFile().path);
        file.open(QIODevice::ReadOnly);
        const IntelHexImage image = readIntelHex(file, QStringLiteral("firmware.hex"),
                                                 IntelHexLimits{.lowestAddress = kFlashStart});
        benchmark::DoNotOptimize(image.data.constData());
    }
    state.SetBytesProcessed(state.iterations() * hexFile().size);
}

// The two above in alternation, so that whatever else the machine does weighs on both
// alike: the fastest of each over the iterations, and their ratio.
void BM_ReadParseAndConvertAgainstRead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double fastestRead = 1e9;
    double fastestConvert = 1e9;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(readAll(hexFile().path));
        const auto t1 = Clock::now();
        QFile file(hexFile().path);
        file.open(QIODevice::ReadOnly);
        const IntelHexImage image = readIntelHex(file, QStringLiteral("firmware.hex"),
                                                 IntelHexLimits{.lowestAddress = kFlashStart});
        benchmark::DoNotOptimize(image.data.constData());
        const auto t2 = Clock::now();
        fastestRead =
            std::min(fastestRead, std::chrono::duration<double, std::milli>(t1 - t0).count());
        fastestConvert =
            std::min(fastestConvert, std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    state.counters["read_ms"] = fastestRead;
    state.counters["read_parse_convert_ms"] = fastestConvert;
    state.counters["times_the_read"] = fastestConvert / fastestRead;
}

// The same without the read: the text already in memory.
// The argument picks the decoding: 0 careful, 1 SSE2, 2 the quickest this processor has
// (what the program uses).
void BM_ParseAndConvertHexText(benchmark::State& state) {
    const QByteArray text = readAll(hexFile().path);
    const auto decoding = static_cast<detail::HexDecoding>(state.range(0));
    for (auto _ : state) {
        const IntelHexImage image =
            detail::convertIntelHex(text, QStringLiteral("firmware.hex"),
                                    IntelHexLimits{.lowestAddress = kFlashStart}, decoding);
        benchmark::DoNotOptimize(image.data.constData());
    }
    state.SetBytesProcessed(state.iterations() * hexFile().size);
}

void BM_PrepareLocalHexImage(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(prepareLocalImage(hexFile().path));
    state.SetBytesProcessed(state.iterations() * hexFile().size);
}

// What the utility prints while erasing and writing: one redrawn bar per line.
QByteArray utilityOutput(int lines) {
    QByteArray output = "dfu-util 0.11\n";
    for (int i = 0; i < lines; ++i) {
        const char* step = i < lines / 2 ? "Erase   " : "Download";
        const int percent = (i % (lines / 2)) * 100 / (lines / 2);
        output += QStringLiteral("\r%1\t[=============            ] %2% %3 bytes")
                      .arg(QLatin1String(step))
                      .arg(percent, 3)
                      .arg(i * 2048, 12)
                      .toLatin1();
    }
    return output + "\nFile downloaded successfully\n";
}

QList<dfulink::DfuProgressUpdate> readOutput(const QByteArray& output) {
    QList<dfulink::DfuProgressUpdate> updates;
    dfulink::OutputLineSplitter splitter;
    dfulink::DfuProgressTracker tracker;
    const auto take = [&](const QString& line) { updates.append(tracker.advance(line)); };
    splitter.feed(output, take);
    splitter.finish(take);
    return updates;
}

// Baseline: cutting the utility's output into lines and reading their progress.
void BM_ReadUtilityLines(benchmark::State& state) {
    const QByteArray output = utilityOutput(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readOutput(output).size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reports prepared updates at once, so that only the run's own work is measured.
class ReplayingDevice : public dfulink::DfuDevice {
public:
    explicit ReplayingDevice(QList<dfulink::DfuProgressUpdate> updates)
        : DfuDevice(dfulink::DfuDeviceFields{}), m_updates(std::move(updates)) {}
    QCoro::Task<> download(QString, quint32,
                           dfulink::DfuProgressCallback onProgress) const override {
        for (const auto& update : m_updates)
            onProgress(update);
        co_return;
    }

private:
    QList<dfulink::DfuProgressUpdate> m_updates;
};

// One whole local run on a device in DFU mode, with a listener that reads every state as a
// dialog would; nothing waits, so the run ends within start().
void BM_UpdateRunPerUtilityLine(benchmark::State& state) {
    const auto device =
        std::make_shared<const ReplayingDevice>(readOutput(utilityOutput(int(state.range(0)))));
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    QFile file(image);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(4096, 'x'));
    file.close();
    for (auto _ : state) {
        UpdateCubit cubit(DfuUpdatableDevice{device}, UpdateMode::localFile, image, std::nullopt);
        qsizetype seen = 0;
        QObject::connect(&cubit, &vantrelle::CubitBase::stateChanged, [&] {
            if (const UpdateInProgress* progress = progressOf(cubit.state()))
                seen += progress->log.size();
        });
        auto run = cubit.start();
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// On a shared machine the fastest of several repetitions is the figure least disturbed by
// other work; run with --benchmark_repetitions=N to get it beside the mean.
double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

BENCHMARK(BM_ReadHexFile)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ReadHexFileByLines)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ReadParseAndConvertHexFile)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_ReadParseAndConvertAgainstRead)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ParseAndConvertHexText)
    ->Arg(int(detail::HexDecoding::careful))
    ->Arg(int(detail::HexDecoding::sse2))
    ->Arg(int(detail::HexDecoding::fastest))
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_PrepareLocalHexImage)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_ReadUtilityLines)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_UpdateRunPerUtilityLine)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
