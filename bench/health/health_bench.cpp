// health_bench [MINUTES] [ROUNDS]
//
// Readings per second of the sensor health check over MINUTES (60) of synthetic play read
// at a thousand readings a second, the readings made beforehand and kept in memory, and
// what that makes in hours of a pad's play analysed per second of this machine: the best
// of ROUNDS (5). Beside it, the cost of making the readings, and of only walking over them.
#include "devices/stepbox/health/sensor_health.h"
#include "synthetic_pad.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vantrelle;
using namespace vantrelle::devices;

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    testing::SyntheticStyle style;
    style.readingsPerSecond = 1000;

    std::vector<RecordedReading> readings;
    readings.reserve(static_cast<std::size_t>(minutes * 60 * style.readingsPerSecond) + 1);
    testing::SyntheticPad pad(1, style);
    pad.setKeepSteps(false);
    QElapsedTimer timer;
    timer.start();
    pad.play(minutes * 60, [&](const RecordedReading& reading) { readings.push_back(reading); });
    const double makeSeconds = timer.nsecsElapsed() / 1e9;

    double best = 1e300;
    double walk = 1e300;
    std::size_t findings = 0;
    for (int round = 0; round < rounds; ++round) {
        timer.restart();
        quint64 sum = 0;
        for (const RecordedReading& reading : readings)
            sum += reading.leftSensor;
        walk = std::min(walk, timer.nsecsElapsed() / 1e9 + (sum == 0 ? 1e-9 : 0));

        timer.restart();
        SensorHealth health = SensorHealth::forRecording(pad.header());
        health.add(std::span<const RecordedReading>(readings));
        findings = health.findings().size();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    const double count = static_cast<double>(readings.size());
    std::printf("%.0f readings (%.0f min of play at %.0f a second), best of %d rounds\n", count,
                minutes, style.readingsPerSecond, rounds);
    std::printf("  health check    %8.1f ns a reading  %6.1f M readings/s  %6.1f h of play/s  (%zu findings)\n",
                best / count * 1e9, count / best / 1e6, minutes / 60 / best, findings);
    std::printf("  bare walk       %8.1f ns a reading\n", walk / count * 1e9);
    std::printf("  making them     %8.1f ns a reading (the synthetic pad)\n", makeSeconds / count * 1e9);
    return 0;
}
