#include "devices/stepbox/health/pad_check.h"

#include <QPointer>

namespace vantrelle::devices {

PadCheck::PadCheck(StepboxDevicePtr device, QString programVersion, Options options,
                   QObject* parent)
    : QObject(parent), m_recorder(std::move(device), std::move(programVersion)), m_course(options) {
    // The analysis judges drift against the pad's own curves, read as the recording starts.
    connect(&m_recorder, &PadRecorder::started, this,
            [this] { m_course = PadCheckCourse(m_course.options(), m_recorder.header().curves); });
    connect(&m_recorder, &PadRecorder::readingTaken, this, &PadCheck::take);
    connect(&m_recorder, &PadRecorder::ended, this, &PadCheck::recorderEnded);
}

PadCheck::~PadCheck() = default;

void PadCheck::start() {
    if (m_stage != Stage::idle)
        return;
    m_stage = Stage::rest;
    QPointer<PadCheck> self(this);
    emit stageChanged();
    if (!self || m_stage != Stage::rest)
        return;
    m_recorder.start();
}

void PadCheck::cancel() {
    if (hasEnded())
        return;
    m_cancelled = true;
    end(Stage::done);
}

double PadCheck::stageProgress() const {
    switch (m_stage) {
    case Stage::rest:
    case Stage::steps:
        return m_course.progress(m_recorder.elapsedUs());
    case Stage::done:
        return 1;
    default:
        return 0;
    }
}

qint64 PadCheck::stageRemainingMs() const {
    if (m_stage != Stage::rest && m_stage != Stage::steps)
        return 0;
    return (m_course.remainingUs(m_recorder.elapsedUs()) + 999) / 1000;
}

void PadCheck::take(const RecordedReading& reading) {
    if (m_stage != Stage::rest && m_stage != Stage::steps)
        return;
    const bool shown = m_course.add(reading);
    QPointer<PadCheck> self(this);
    emit readingTaken(reading);
    if (!self || hasEnded())
        return;
    // The recorder keeps every reading and would end by itself at its limit, as a failure:
    // the check ends first with what it has.
    if (m_course.stage() == Stage::done ||
        m_recorder.readings().size() + 1 >= m_recorder.options().maxReadings) {
        end(Stage::done);
        return;
    }
    if (m_course.stage() != m_stage) {
        m_stage = m_course.stage();
        emit stageChanged();
        if (!self)
            return;
    }
    if (shown)
        emit progressed();
}

void PadCheck::recorderEnded() {
    // Ended by end() itself, or by the pad: gone, or no longer answering.
    if (hasEnded())
        return;
    const RecordingPtr recording = m_recorder.recording();
    m_failure = recording && !recording->end.reason.isEmpty()
                    ? recording->end.reason
                    : QStringLiteral("the recording ended");
    end(Stage::failed);
}

void PadCheck::end(Stage stage) {
    m_stage = stage;
    m_recorder.stop();
    QPointer<PadCheck> self(this);
    emit stageChanged();
    if (!self)
        return;
    emit finished();
}

} // namespace vantrelle::devices
