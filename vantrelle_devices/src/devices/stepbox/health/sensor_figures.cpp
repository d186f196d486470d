/*
 * Turns a sensor's summary into short phrases for display, with numbers in `locale`'s form. Each
 * optional figure is given only when the summary holds it, so a sensor with nothing measured yet
 * gives an empty list.
 */
#include "devices/stepbox/health/sensor_figures.h"

namespace vantrelle::devices {

QStringList sensorFigures(const SensorSummary& sensor, const QLocale& locale) {
    const auto number = [&](double value, int decimals) {
        return locale.toString(value, 'f', decimals);
    };
    QStringList figures;
    if (sensor.restingCounts)
        figures << QStringLiteral("rests at %1").arg(number(*sensor.restingCounts, 0));
    if (sensor.noiseCounts)
        figures << QStringLiteral("noise %1 counts").arg(number(*sensor.noiseCounts, 1));
    // driftPerHour is set only once the drift was measured over at least a minute of rest.
    if (sensor.driftPerHour)
        figures << QStringLiteral("drifts %1 counts an hour").arg(number(*sensor.driftPerHour, 0));
    // Share 0.5 gives "50%"; qRound, not the locale, forms this number.
    if (sensor.shareAtMiddle)
        figures << QStringLiteral("takes %1% of a foot in the middle")
                       .arg(qRound(*sensor.shareAtMiddle * 100));
    // Heavy stomps reach the top now and then; more than that is worth a look.
    if (sensor.topShare >= 0.01)
        figures << QStringLiteral("at the top of its range %1% of the time")
                       .arg(number(sensor.topShare * 100, 0));
    if (sensor.bottomShare >= 0.01)
        figures << QStringLiteral("at the bottom of its range %1% of the time")
                       .arg(number(sensor.bottomShare * 100, 0));
    return figures;
}

QString sensorSeen(const SensorSummary& sensor, const QLocale& locale) {
    // Only exactly 1 step takes the singular wording; zero takes the plural.
    return (sensor.steps == 1 ? QStringLiteral("1 step, %1 s at rest")
                              : QStringLiteral("%2 steps, %1 s at rest").arg(sensor.steps))
        .arg(locale.toString(sensor.idleSeconds, 'f', 0));
}

} // namespace vantrelle::devices
