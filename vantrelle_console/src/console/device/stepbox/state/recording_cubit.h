#pragma once

#include "devices/stepbox/recording/pad_recorder.h"
#include "devices/stepbox/stepbox_device.h"
#include "vantrelle/core/cubit.h"

#include <QString>
#include <QTimer>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrelle::console {

// What the recorder of the opened pad is doing, as the sensors page shows it.
struct RecordingStatus {
    enum class Phase { idle, starting, recording, stopped, saving };
    Phase phase = Phase::idle;
    qint64 elapsedUs = 0;
    double readingsPerSecond = 0;
    qint64 readings = 0;
    qint64 fileBytes = 0;
    // Once stopped: why it ended before the owner stopped it, if it did.
    QString endedEarlyBecause;
    // The file the recording was last saved to, and the last save's failure.
    QString savedTo;
    QString saveFailure;
    bool operator==(const RecordingStatus&) const = default;
};

// The opened pad's recorder. It belongs to the pad's frame, so a recording stopped by
// leaving the sensors page is still there to save when the owner comes back. A recording
// not saved by the time the pad is left is kept in the recordings folder
// (unsavedRecordingsFolder()), never dropped.
class RecordingCubit : public Cubit<RecordingStatus> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds progressPeriod{250};

    explicit RecordingCubit(devices::StepboxDevicePtr device, QObject* parent = nullptr);
    ~RecordingCubit() override;
    void close() override;

    // Starts a new recording of every arrow; a recording not saved yet is replaced.
    void start();
    void stop();
    // Ends a running recording, which will say why ("the sensors page was left").
    void stopEarly(const QString& reason);
    // Writes the stopped recording to `path`. On a failure the recording stays to be saved
    // elsewhere, and the state says why.
    QCoro::Task<> save(QString path);

    devices::RecordingPtr recording() const;
    bool hasUnsavedRecording() const;
    // "stepbox-12345678-20261217-180509.jsonl"
    QString suggestedFileName() const;
    // Where a recording is kept that the owner left without saving.
    static QString unsavedRecordingsFolder();
    // The file an unsaved recording went to when the holder closed; empty when none.
    const QString& keptUnsavedAt() const { return m_keptAt; }

signals:
    // Every reading of a running recording.
    void readingTaken(const vantrelle::devices::RecordedReading& reading);
    // The holder closed with a recording the owner had not saved; it is being written to
    // `path`.
    void keptUnsaved(const QString& path);

private:
    void report();
    void keepUnsaved();

    const devices::StepboxDevicePtr m_device;
    std::unique_ptr<devices::PadRecorder> m_recorder;
    QTimer m_progress;
    bool m_saved = false;
    QString m_keptAt;
};

} // namespace vantrelle::console
