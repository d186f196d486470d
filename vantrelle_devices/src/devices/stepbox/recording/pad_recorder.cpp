/*
 * Drives one recording of a pad from start to end. start() launches the detached run() coroutine,
 * which first reads the alias and each chosen arrow's curve into the header. run() then polls
 * arrow states in turn and passes each one to take(), which appends the reading, counts the file's
 * bytes and may end the recording. finish() fixes the duration, publishes the recording as
 * m_finished and emits ended(). m_generation ties each run() to its recorder: finish() and the
 * destructor bump it, and run() checks it after every await so that it stops once the recording
 * has ended or the recorder is gone.
 */
#include "devices/stepbox/recording/pad_recorder.h"

#include "devices/protocol_device.h"
#include "devices/stepbox/recording/recording_file.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/sleep.h"

#include <QPointer>
#include <algorithm>

namespace vantrelle::devices {

using namespace std::chrono_literals;

PadRecorder::PadRecorder(StepboxDevicePtr device, QString consoleVersion, Options options,
                         QObject* parent)
    : QObject(parent), m_device(std::move(device)), m_options(std::move(options)),
      m_recording(std::make_shared<Recording>()) {
    // Serial number and firmware come only from a device that is also a ProtocolDevice; otherwise
    // they keep RecordedPad's defaults.
    if (const auto* identified = dynamic_cast<const ProtocolDevice*>(m_device.get())) {
        m_recording->header.pad.serialNumber = identified->serialNumber();
        m_recording->header.pad.firmware = identified->version().toString();
    }
    m_recording->header.consoleVersion = std::move(consoleVersion);
    m_recording->header.arrows = m_options.arrows;
    // An empty arrows option means all four directions, so run() always has an arrow to poll and
    // arrows.size() is never zero in its modulo.
    if (m_recording->header.arrows.empty())
        m_recording->header.arrows.assign(kArrowDirections.begin(), kArrowDirections.end());
}

PadRecorder::~PadRecorder() {
    // A run() still awaiting sees current() fail when it resumes, since the generation has moved
    // on and the QPointer has gone null, so it returns without using this object.
    ++m_generation;
}

void PadRecorder::start() {
    // Only an idle recorder starts: a second start(), or one after the end, does nothing.
    if (m_state != State::idle)
        return;
    m_state = State::starting;
    // Provisional: run() sets the start time and restarts the clock again once the header reads
    // are done.
    m_recording->header.started = QDateTime::currentDateTimeUtc();
    m_clock.start();
    startDetached(run(m_device, m_generation), QStringLiteral("Recording"));
}

void PadRecorder::stop() {
    // Before start() or after the end, this does nothing.
    if (isRecording())
        finish({});
}

void PadRecorder::stopEarly(const QString& reason) {
    if (isRecording())
        finish({true, reason});
}

qint64 PadRecorder::elapsedUs() const {
    // Once ended, this is the fixed duration; while starting it is 0, because the clock restarts
    // when recording begins.
    if (m_state == State::ended || m_state == State::idle)
        return m_recording->durationUs;
    return m_state == State::recording ? m_clock.nsecsElapsed() / 1000 : 0;
}

double PadRecorder::readingsPerSecond() const {
    const ReadingStore& readings = m_recording->readings;
    const qint64 now = elapsedUs();
    if (readings.empty() || now <= 0)
        return 0;
    constexpr qint64 kWindowUs = 1'000'000;
    // Example: at now = 2.5 s, from = 1.5 s, so readings before 1.5 s are skipped and the rest are
    // counted over exactly one second. Under one second in, every reading is averaged over now
    // instead.
    const qint64 from = now - kWindowUs;
    if (from <= 0)
        return static_cast<double>(readings.size()) * 1e6 / static_cast<double>(now);
    // Readings are in time order: the first one inside the window, by bisection.
    std::size_t low = 0;
    std::size_t high = readings.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (readings[middle].timeUs < from)
            low = middle + 1;
        else
            high = middle;
    }
    // low is the index of the first reading at or after from, so size - low readings fall in the
    // last second.
    return static_cast<double>(readings.size() - low) * 1e6 / static_cast<double>(kWindowUs);
}

void PadRecorder::markStage(GuidedStage stage, std::optional<ArrowDirection> arrow) {
    if (m_state != State::recording)
        return;
    qint64 now = elapsedUs();
    // The mark is clamped into the chosen length and never placed before the last mark, which
    // keeps stages in time order and inside the duration, as the file reader requires.
    if (m_options.length)
        now = std::min<qint64>(now, m_options.length->count());
    std::vector<StageMark>& stages = m_recording->stages;
    if (!stages.empty())
        now = std::max(now, stages.back().timeUs);
    // Stages that are not about an arrow drop any arrow given.
    stages.push_back({now, stage, stageHasArrow(stage) ? arrow : std::nullopt});
}

void PadRecorder::finish(RecordingEnd end) {
    // While still starting, the recording has no time yet, so the duration starts from 0.
    const qint64 now = m_state == State::recording ? m_clock.nsecsElapsed() / 1000 : 0;
    m_state = State::ended;
    // Makes the running run() stop at its next check.
    ++m_generation;
    Recording& recording = *m_recording;
    qint64 duration = now;
    // Example: with a length of 10 s and a stop at 10.2 s, the duration is 10 s, while an early
    // end keeps the real elapsed time. Either way it is then stretched so that no reading or mark
    // lies past it.
    if (m_options.length && !end.endedEarly)
        duration = std::min<qint64>(duration, m_options.length->count());
    if (!recording.readings.empty())
        duration = std::max(duration, recording.readings.back().timeUs);
    if (!recording.stages.empty())
        duration = std::max(duration, recording.stages.back().timeUs);
    recording.durationUs = duration;
    recording.end = std::move(end);
    m_finished = m_recording;
    emit ended();
}

void PadRecorder::take(const RecordedReading& reading) {
    // A reading timed past the chosen length ends the recording normally and is not kept.
    if (m_options.length && reading.timeUs > m_options.length->count()) {
        finish({});
        return;
    }
    m_recording->readings.append(reading);
    QByteArray line;
    // The line is formatted only to count the bytes it would add to the file.
    appendReadingLine(line, reading);
    m_fileBytes += line.size();
    emit readingTaken(reading);
    // Checked again because a slot on readingTaken() may already have ended the recording.
    if (isRecording() && m_recording->readings.size() >= m_options.maxReadings) {
        finish({true, QStringLiteral("the recording reached its limit of %1 readings")
                          .arg(m_options.maxReadings)});
    }
}

void PadRecorder::noteProblem(const RecoverableError& error) {
    // Timeouts are also reported to m_gate; every problem becomes the lastProblem text.
    if (dynamic_cast<const TimeoutException*>(&error))
        m_gate.noteTimedOut();
    m_lastProblem = error.toString();
}

QCoro::Task<> PadRecorder::run(StepboxDevicePtr device, quint64 generation) {
    QPointer<PadRecorder> self(this);
    // True only while the recorder exists and no finish() or destructor has bumped the generation
    // since this run began.
    const auto current = [&] { return self && self->m_generation == generation; };
    // Kept as a local copy, so the loop does not go through self to reach its list across awaits.
    const std::vector<ArrowDirection> arrows = m_recording->header.arrows;

    try {
        // A failed alias read leaves the alias empty, and the recording goes on.
        const std::optional<QString> alias = co_await device->getAlias();
        if (!current())
            co_return;
        self->m_recording->header.pad.alias = alias;
    } catch (const RecoverableError& error) {
        if (!current())
            co_return;
        self->noteProblem(error);
    }
    for (ArrowDirection arrow : arrows) {
        try {
            const ArrowThresholdCurve curve = co_await device->getArrowThresholdCurve(arrow);
            if (!current())
                co_return;
            self->m_recording->header.curves.emplace_back(arrow, curve);
        } catch (const RecoverableError& error) {
            // The recording goes on; its header then has no curve for this arrow.
            if (!current())
                co_return;
            self->noteProblem(error);
        }
    }
    // The recording's time starts with its first reading.
    self->m_recording->header.started = QDateTime::currentDateTimeUtc();
    self->m_clock.start();
    self->m_state = State::recording;
    // The byte count starts with the header line, now that the header is whole.
    self->m_fileBytes = recordingHeaderLine(self->m_recording->header).size();
    emit self->started();
    // A slot on started() may have stopped the recording.
    if (!current())
        co_return;

    std::size_t next = 0;
    qint64 lastGoodNs = 0;
    // With the default 3000 ms, 3,000,000,000 ns without a good answer ends the recording.
    const qint64 silenceLimitNs = std::chrono::nanoseconds(self->m_options.silenceLimit).count();
    while (true) {
        bool failed = false;
        // When the gate refuses, no read is sent this turn; the loop only checks the silence limit
        // and sleeps.
        if (self->m_gate.mayQueueCommand(*device)) {
            const ArrowDirection arrow = arrows[next];
            const qint64 sentNs = self->m_clock.nsecsElapsed();
            try {
                const ArrowState state = co_await device->getArrowState(arrow);
                if (!current())
                    co_return;
                const qint64 answeredNs = self->m_clock.nsecsElapsed();
                lastGoodNs = answeredNs;
                // The loop moves to the next arrow only after a good answer, so a failed read is
                // retried on the same arrow.
                next = (next + 1) % arrows.size();
                // The pad took its sample somewhere between the two; the middle is the best
                // guess a link that is as slow both ways allows.
                self->take(RecordedReading::of((sentNs + answeredNs) / 2000, arrow, state));
                // take() may have finished the recording at the chosen length or the reading
                // limit.
                if (!current())
                    co_return;
                continue;
            } catch (const RecoverableError& error) {
                if (!current())
                    co_return;
                self->noteProblem(error);
                failed = true;
            }
            // A failed read on a closed device ends the recording at once instead of waiting out
            // the silence limit.
            if (!device->isOpen()) {
                self->stopEarly(QStringLiteral("the pad was disconnected"));
                co_return;
            }
        }
        // Silence counts from the last good answer, or from the clock's start if none came yet;
        // turns the gate refused count as silence too.
        if (self->m_clock.nsecsElapsed() - lastGoodNs > silenceLimitNs) {
            // The reason quotes the last error if one ever occurred; otherwise the gate had kept
            // the recorder from sending.
            self->stopEarly(QStringLiteral("the pad stopped answering (%1)")
                                .arg(failed || !self->m_lastProblem.isEmpty()
                                         ? self->m_lastProblem
                                         : QStringLiteral("its commands kept waiting")));
            co_return;
        }
        // A page's commands are waiting, or a read failed: give the pad a moment.
        co_await preciseSleep(1ms);
        if (!current())
            co_return;
    }
}

} // namespace vantrelle::devices
