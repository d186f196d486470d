/*
 * Drives one devices::PadRecorder at a time for the opened pad and turns its figures into a
 * RecordingStatus. start builds a recorder and wires its signals; a 250 ms timer and the
 * recorder's started and ended signals all call report. save writes the stopped recording on a
 * blocking-call thread, and m_saved tracks whether the current recording has reached a file. close
 * stops a running recorder, then writes a recording still unsaved into the recordings folder
 * before the holder closes.
 */
#include "console/device/stepbox/state/recording_cubit.h"

#include "devices/stepbox/recording/recording_file.h"
#include "vantrelle/core/blocking_call.h"
#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

namespace vantrelle::console {

using Phase = RecordingStatus::Phase;

RecordingCubit::RecordingCubit(devices::StepboxDevicePtr device, QObject* parent)
    : Cubit(RecordingStatus{}, parent), m_device(std::move(device)) {
    m_progress.setInterval(progressPeriod);
    connect(&m_progress, &QTimer::timeout, this, &RecordingCubit::report);
}

RecordingCubit::~RecordingCubit() {
    // Named in full so this class's close runs while its recorder still exists.
    RecordingCubit::close();
}

void RecordingCubit::close() {
    if (isClosed())
        return;
    m_progress.stop();
    // Stopped first so the recording that keepUnsaved writes has ended and carries the reason.
    if (m_recorder && m_recorder->isRecording())
        m_recorder->stopEarly(QStringLiteral("the pad was left"));
    keepUnsaved();
    Cubit::close();
}

void RecordingCubit::start() {
    // A start while recording is ignored; a stopped recording is replaced, and the previous
    // recorder is destroyed with it.
    if (isClosed() || (m_recorder && m_recorder->isRecording()))
        return;
    m_saved = false;
    m_recorder = std::make_unique<devices::PadRecorder>(m_device,
                                                        QCoreApplication::applicationVersion());
    connect(m_recorder.get(), &devices::PadRecorder::readingTaken, this,
            &RecordingCubit::readingTaken);
    connect(m_recorder.get(), &devices::PadRecorder::started, this, &RecordingCubit::report);
    // The timer stops with the recording, and one last report shows the final figures and phase.
    connect(m_recorder.get(), &devices::PadRecorder::ended, this, [this] {
        m_progress.stop();
        report();
    });
    m_recorder->start();
    m_progress.start();
    report();
}

void RecordingCubit::stop() {
    if (m_recorder)
        m_recorder->stop();
}

void RecordingCubit::stopEarly(const QString& reason) {
    if (m_recorder)
        m_recorder->stopEarly(reason);
}

devices::RecordingPtr RecordingCubit::recording() const {
    return m_recorder ? m_recorder->recording() : nullptr;
}

bool RecordingCubit::hasUnsavedRecording() const {
    const devices::RecordingPtr finished = recording();
    // Example: a recording stopped with no readings counts as nothing to keep.
    return finished && !m_saved && !finished->readings.empty();
}

QString RecordingCubit::suggestedFileName() const {
    const devices::RecordingPtr finished = recording();
    devices::RecordingHeader now;
    now.started = QDateTime::currentDateTimeUtc();
    // Before any recording exists, the name is built from the current UTC time.
    return devices::suggestedRecordingFileName(finished ? finished->header : now);
}

QString RecordingCubit::unsavedRecordingsFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("recordings"));
}

void RecordingCubit::report() {
    if (isClosed() || !m_recorder)
        return;
    RecordingStatus status = state();
    status.elapsedUs = m_recorder->elapsedUs();
    status.readings = static_cast<qint64>(m_recorder->readings().size());
    // The rate reads 0 once stopped, so a stopped recording shows no rate.
    status.readingsPerSecond = m_recorder->isRecording() ? m_recorder->readingsPerSecond() : 0;
    status.fileBytes = m_recorder->fileBytes();
    if (m_recorder->isRecording()) {
        // Example: just after start, with no reading and 0 µs elapsed, the phase is starting; the
        // first reading or elapsed microsecond makes it recording.
        status.phase = m_recorder->readings().empty() && status.elapsedUs == 0 ? Phase::starting
                                                                                : Phase::recording;
        status.endedEarlyBecause.clear();
        status.savedTo.clear();
        status.saveFailure.clear();
    } else if (status.phase != Phase::saving) {
        status.phase = Phase::stopped;
        const devices::RecordingPtr finished = m_recorder->recording();
        status.endedEarlyBecause = finished && finished->end.endedEarly ? finished->end.reason : QString();
    }
    emitState(std::move(status));
}

QCoro::Task<> RecordingCubit::save(QString path) {
    const devices::RecordingPtr finished = recording();
    // Nothing happens before a recording exists, after close, or while a save is already running.
    if (!finished || isClosed() || state().phase == Phase::saving)
        co_return;
    QPointer<RecordingCubit> self(this);
    RecordingStatus saving = state();
    saving.phase = Phase::saving;
    saving.saveFailure.clear();
    emitState(saving);
    // A named call: GCC 12 mishandles a lambda made inside the co_await expression.
    const auto write = [finished, path]() -> QString {
        try {
            devices::writeRecordingFile(*finished, path);
            return {};
        } catch (const FileWriteException& error) {
            return error.message();
        }
    };
    // An empty string means the file was written; otherwise it holds the write failure's message.
    const QString failure = co_await blockingCall(write);
    // If the holder closed meanwhile the outcome is dropped; close will have kept the recording
    // itself, since m_saved was still false.
    if (!self || self->isClosed())
        co_return;
    RecordingStatus done = self->state();
    done.phase = Phase::stopped;
    done.saveFailure = failure;
    if (failure.isEmpty()) {
        done.savedTo = path;
        self->m_saved = true;
    }
    self->safeEmit(std::move(done));
}

void RecordingCubit::keepUnsaved() {
    if (!hasUnsavedRecording())
        return;
    const QString folder = unsavedRecordingsFolder();
    m_keptAt = QDir(folder).filePath(suggestedFileName());
    // Marked saved at once: from here the write's outcome goes only to the log, and
    // hasUnsavedRecording answers false.
    m_saved = true;
    auto keep = [finished = recording(), folder, path = m_keptAt] {
        try {
            if (!QDir().mkpath(folder))
                throw FileWriteException(folder, QStringLiteral("the folder cannot be made"));
            devices::writeRecordingFile(*finished, path);
            const QString kept = QStringLiteral("An unsaved recording was kept in %1").arg(path);
            postToApplicationThread([kept] { logLine(kept); });
        } catch (const FileWriteException& error) {
            const QString lost =
                QStringLiteral("An unsaved recording was lost: %1").arg(error.message());
            postToApplicationThread([lost] { logLine(lost); });
        }
    };
    // While the program runs, on a thread of its own: the pad's frame goes at once and the
    // file follows. Once its event loop has ended (the window closed with the pad open),
    // here and now: the process would end before another thread had written it.
    if (QThread::currentThread()->loopLevel() > 0)
        runOnBlockingThread(std::move(keep));
    else
        keep();
    // Emitted once the write is under way or done, so the path is announced even if that write
    // later fails.
    emit keptUnsaved(m_keptAt);
}

} // namespace vantrelle::console
