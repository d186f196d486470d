#pragma once

#include "devices/background_read_gate.h"
#include "devices/stepbox/recording/recording.h"
#include "devices/stepbox/stepbox_device.h"
#include "vantrelle/core/errors.h"

#include <QElapsedTimer>
#include <QObject>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrelle::devices {

// What and how long a PadRecorder records.
struct RecorderOptions {
    // Read in this order, round and round; all four by default.
    std::vector<ArrowDirection> arrows{kArrowDirections.begin(), kArrowDirections.end()};
    // Ends the recording (not early) once this long has been recorded.
    std::optional<std::chrono::microseconds> length;
    std::size_t maxReadings = Recording::kMaxReadings;
    // With no good reading for this long, the pad is taken to have stopped answering.
    std::chrono::milliseconds silenceLimit{3000};
};

// Records a pad: reads the chosen arrows' states in turn, back to back, as fast as the
// pad answers, and keeps every reading with its time.
//
// The recorder shares the pad with everything else (pages, the overlay): it keeps one
// exchange of its own in the pad's engine at a time and never queues one while another
// command waits (BackgroundReadGate), so an edit made while recording waits behind at most
// one reading. The recording is in memory, up to Recording::kMaxReadings; saving it is the
// owner's choice, once it has ended.
class PadRecorder : public QObject {
    Q_OBJECT
public:
    using Options = RecorderOptions;

    // `consoleVersion` names the program in the recording's header; the pad's serial
    // number, firmware and alias are read from the pad.
    PadRecorder(StepboxDevicePtr device, QString consoleVersion, Options options = {},
                QObject* parent = nullptr);
    // A recording still running goes with the recorder: stop it first to keep it.
    ~PadRecorder() override;

    // Reads the pad's alias and the arrows' curves for the header, then records until
    // stopped.
    void start();
    // Ends the recording now, as the owner asked; the exchange under way is let go.
    void stop();
    // Ends the recording now, and the file will say why it ended early ("the page was
    // left", "the pad was disconnected").
    void stopEarly(const QString& reason);

    bool isRecording() const { return m_state == State::starting || m_state == State::recording; }
    bool hasEnded() const { return m_state == State::ended; }
    const Options& options() const { return m_options; }

    // What the recording's file will say of the pad and the curves; whole once started()
    // was emitted.
    const RecordingHeader& header() const { return m_recording->header; }
    // The readings so far (while recording) or all of them.
    const ReadingStore& readings() const { return m_recording->readings; }
    // Time recorded so far, or the whole recording's length once ended.
    qint64 elapsedUs() const;
    // Readings over the last second (over the whole recording while it is younger).
    double readingsPerSecond() const;
    // What the file of the recording so far would weigh, in bytes.
    qint64 fileBytes() const { return m_fileBytes; }
    // Marks the start of a guided stage now, on the recording's clock, for the tuning
    // assistant (a stage lasts until the next mark). Nothing happens unless recording.
    void markStage(GuidedStage stage, std::optional<ArrowDirection> arrow = std::nullopt);
    // The marks so far.
    const std::vector<StageMark>& stages() const { return m_recording->stages; }
    // The finished recording; null until it has ended.
    RecordingPtr recording() const { return m_finished; }
    // The last failure that made a reading miss, if any (for a tooltip).
    const QString& lastProblem() const { return m_lastProblem; }

signals:
    // The curves are read and the first reading is asked for.
    void started();
    void readingTaken(const vantrelle::devices::RecordedReading& reading);
    void ended();

private:
    enum class State { idle, starting, recording, ended };

    QCoro::Task<> run(StepboxDevicePtr device, quint64 generation);
    void finish(RecordingEnd end);
    void take(const RecordedReading& reading);
    void noteProblem(const RecoverableError& error);

    const StepboxDevicePtr m_device;
    const Options m_options;
    std::shared_ptr<Recording> m_recording;
    RecordingPtr m_finished;
    State m_state = State::idle;
    quint64 m_generation = 0;
    QElapsedTimer m_clock;
    qint64 m_fileBytes = 0;
    BackgroundReadGate m_gate;
    QString m_lastProblem;
};

} // namespace vantrelle::devices
