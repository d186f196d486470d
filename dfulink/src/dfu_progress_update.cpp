/*
 * Holds one progress event of a download and renders it for diagnostics; initial gives step 0
 * before any output, and copyWith keeps the step and progress while swapping the message.
 */
#include "dfu_progress_update.h"

#include <QLocale>

namespace dfulink {

namespace {

// Real numbers read like the rest of the diagnostics: shortest round-trip digits, and
// always a decimal point ("0.0", "0.4", "1.0").
QString formatReal(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Only plain digits with no point, exponent, "nan" or "inf" get ".0": 1 gives "1.0", while 0.4
    // and 1e-05 stay as they are.
    const bool plain = !text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') &&
                       !text.contains(u'i');
    if (plain)
        text += QStringLiteral(".0");
    return text;
}

} // namespace

DfuProgressUpdate::DfuProgressUpdate(int step, QString stepName, QString message,
                                     double stepProgress)
    : m_step(step), m_stepName(std::move(stepName)), m_message(std::move(message)),
      m_stepProgress(stepProgress) {}

DfuProgressUpdate DfuProgressUpdate::initial() {
    return DfuProgressUpdate(0, QStringLiteral("Init"), QStringLiteral("Calling dfu-util..."), 0.0);
}

DfuProgressUpdate DfuProgressUpdate::copyWith(QString message) const {
    return DfuProgressUpdate(m_step, m_stepName, std::move(message), m_stepProgress);
}

QString DfuProgressUpdate::toString() const {
    // The message is left out of this text.
    return QStringLiteral("DfuProgressUpdate{step: %1, stepName: %2, stepProgress: %3, "
                          "totalSteps: %4}")
        .arg(QString::number(m_step), m_stepName, formatReal(m_stepProgress),
             QString::number(kTotalSteps));
}

} // namespace dfulink
