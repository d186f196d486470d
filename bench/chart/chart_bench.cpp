// Paint time of the threshold curve chart at 900 x 420 with 16 points and the live
// marker, beside a plain widget of that size painted the same way (the cost of the
// paint machinery alone). Also: the chart on a high-density screen, and the repaint of
// the marker's old and new place that a new arrow reading costs. Then the force history
// strip at 1100 x 160 full of readings, beside a plain widget of its size, and the slice
// a new reading paints.
#include "console/device/stepbox/elements/force_history_strip.h"
#include "console/device/stepbox/elements/threshold_curve_chart.h"
#include "console/device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "devices/stepbox/stepbox_device.h"
#include "console/theme/theme.h"
#include "console/theme/theme_cubit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

using namespace vantrelle;
using namespace vantrelle::devices;

constexpr QSize kSize{900, 420};

// A pad that answers curve reads at once from memory; nothing else is asked of it.
class MemoryPad : public StepboxDevice {
public:
    QString id() const override { return QStringLiteral("memory"); }
    bool isOpen() const override { return true; }
    bool isUpdatable() const override { return false; }
    QCoro::Task<bool> open() override { co_return true; }
    QCoro::Task<bool> close() override { co_return true; }
    ConnectionMethod connectionMethod() const override { return ConnectionMethod::usb; }

    QCoro::Task<ArrowState> getArrowState(ArrowDirection) override { co_return ArrowState{}; }
    QCoro::Task<ArrowThresholdCurve> getArrowThresholdCurve(ArrowDirection) override {
        ArrowThresholdCurve curve{0.05, 0.08, {}};
        for (int i = 0; i < 16; ++i) {
            const double position = -1.0 + i * 2.0 / 15;
            curve.points.emplace_back(position, 0.4 + 0.2 * position * position);
        }
        co_return curve;
    }
    QCoro::Task<> addArrowThresholdPoint(ArrowDirection, ArrowThresholdCurvePoint, int) override {
        co_return;
    }
    QCoro::Task<> moveArrowThresholdPoint(ArrowDirection, ArrowThresholdCurvePoint, int) override {
        co_return;
    }
    QCoro::Task<> removeArrowThresholdPoint(ArrowDirection, int) override { co_return; }
    QCoro::Task<std::optional<QString>> getAlias() override { co_return std::nullopt; }
    QCoro::Task<> setAlias(QString) override { co_return; }
    QCoro::Task<PowerStats> getPowerStats() override { co_return PowerStats{}; }
    QCoro::Task<std::vector<PendingChange>> getPendingChanges() override { co_return {}; }
    QCoro::Task<> savePendingChanges(std::vector<PendingChange>) override { co_return; }
    QCoro::Task<> discardPendingChanges(std::vector<PendingChange>) override { co_return; }
    QCoro::Task<> jumpToBootloader() override { co_return; }
};

// One chart showing the 16-point curve and a pressed arrow, for all benchmarks.
struct Scene {
    Scene() : cubit(std::make_shared<MemoryPad>()), chart(&cubit) {
        chart.resize(kSize);
        QElapsedTimer clock;
        clock.start();
        while (!std::holds_alternative<console::ArrowThresholdCurveLoadSuccess>(cubit.state()) &&
               clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        chart.setArrowState(state(0.3, 0.6));
    }
    static ArrowState state(double position, double force) {
        ArrowState s;
        s.pressed = true;
        s.position = position;
        s.force = force;
        return s;
    }
    const ArrowThresholdCurve& cubitCurve() const {
        return std::get<console::ArrowThresholdCurveLoadSuccess>(cubit.state()).curve;
    }
    console::ArrowThresholdCurveCubit cubit;
    console::ThresholdCurveChart chart;
};

Scene& scene() {
    static Scene instance;
    return instance;
}

void paintInto(benchmark::State& state, QWidget& widget, qreal ratio) {
    QImage image(kSize * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PlainWidget(benchmark::State& state) {
    QWidget plain;
    plain.resize(kSize);
    paintInto(state, plain, 1.0);
}

void BM_Chart(benchmark::State& state) {
    paintInto(state, scene().chart, 1.0);
}

void BM_PlainWidgetHighDensity(benchmark::State& state) {
    QWidget plain;
    plain.resize(kSize);
    paintInto(state, plain, 2.0);
}

void BM_ChartHighDensity(benchmark::State& state) {
    paintInto(state, scene().chart, 2.0);
}

// A new reading: the marker moves, and only its old and new place are painted again.
void BM_ChartMarkerReading(benchmark::State& state) {
    auto& chart = scene().chart;
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    chart.render(&image);
    bool flip = false;
    for (auto _ : state) {
        const QRect before = chart.markerRect().toAlignedRect();
        flip = !flip;
        chart.setArrowState(Scene::state(flip ? 0.31 : 0.3, flip ? 0.62 : 0.6));
        const QRegion dirty = QRegion(before) + QRegion(chart.markerRect().toAlignedRect());
        chart.render(&image, dirty.boundingRect().topLeft(), dirty);
        benchmark::DoNotOptimize(image.constBits());
    }
}

constexpr QSize kStripSize{1100, 160};

// Ten seconds of a player stepping, judged against the bench's curve: a step every 1.5 s.
struct HistoryScene {
    HistoryScene() {
        strip.resize(kStripSize);
        for (int i = 0; i <= 100; ++i)
            strip.addReading(reading(i), &scene().cubitCurve(), at(i));
    }
    static qint64 at(int i) { return 1'000'000 + i * 100; }
    static ArrowState reading(int i) {
        ArrowState s;
        const int phase = i % 15;
        s.pressed = phase >= 3 && phase < 8;
        s.force = s.pressed ? 0.5 + 0.05 * phase : 0.05;
        s.position = -0.5 + (i % 20) * 0.05;
        return s;
    }
    console::ForceHistoryStrip strip;
};

HistoryScene& historyScene() {
    static HistoryScene instance;
    return instance;
}

void BM_PlainWidgetStripSize(benchmark::State& state) {
    QWidget plain;
    plain.resize(kStripSize);
    QImage image(kStripSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        plain.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_HistoryStrip(benchmark::State& state) {
    auto& strip = historyScene().strip;
    QImage image(kStripSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        strip.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// A new reading: on screen the picture scrolls in place and only the slice it adds, with
// its join to the line before, is painted; that slice is what is painted here.
void BM_HistoryStripReading(benchmark::State& state) {
    auto& strip = historyScene().strip;
    QImage image(kStripSize, QImage::Format_ARGB32_Premultiplied);
    strip.render(&image);
    int i = 101;
    for (auto _ : state) {
        strip.addReading(HistoryScene::reading(i), &scene().cubitCurve(), HistoryScene::at(i));
        ++i;
        const QRect plot = strip.plotRect();
        const int slice = int(plot.width() / 100) + 4 + 1;
        const QRegion dirty(QRect(plot.right() + 1 - slice, plot.top(), slice, plot.height()));
        strip.render(&image, dirty.boundingRect().topLeft(), dirty);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Qt spreads large fills over a pool of threads: the CPU column counts all of them.
BENCHMARK(BM_PlainWidget)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Chart)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainWidgetHighDensity)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ChartHighDensity)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ChartMarkerReading)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainWidgetStripSize)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_HistoryStrip)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_HistoryStripReading)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vantrelle::console::theme::applyTheme(app, vantrelle::console::ThemeBrightness::dark);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
