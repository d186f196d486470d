#pragma once

#include "devices/stepbox/health/sensor_health.h"

#include <QLocale>
#include <QStringList>

namespace vantrelle::devices {

// What was measured of a sensor, in words, for the console's card and the command line:
// "rests at 52", "noise 2.1 counts", "drifts 3 counts an hour", "takes 50% of a foot in the
// middle", and its time at the top or bottom of its range when that is worth a look.
// Numbers in `locale`'s form.
QStringList sensorFigures(const SensorSummary& sensor, const QLocale& locale);

// "31 steps, 12 s at rest" ("1 step, ...")
QString sensorSeen(const SensorSummary& sensor, const QLocale& locale);

} // namespace vantrelle::devices
