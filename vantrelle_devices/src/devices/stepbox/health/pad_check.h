#pragma once

#include "devices/stepbox/health/pad_check_course.h"
#include "devices/stepbox/recording/pad_recorder.h"
#include "devices/stepbox/stepbox_device.h"

#include <QObject>
#include <QString>
#include <vector>

namespace vantrelle::devices {

// The guided check of a pad's eight force sensors, as the console and vantrelle-cli run
// it: the owner stands off the pad for a rest, then steps on every arrow, across it
// (centre, both edges), while the pad is recorded and every reading goes to the health
// analysis.
//
// The four arrows are read by a PadRecorder, which shares the pad as it always does. A
// press during the rest starts the rest again, a few times at most, then the check goes on
// without it and says so (restCutShort()); the steps stage ends at its length or as soon as
// every arrow has had enough for the analysis (PadCheckCourse has the rules). The pad going
// away ends the check as failed, with the reason; what was seen until then stays to read.
//
// The owner shows the stage, the time left and the steps per arrow: stageChanged() and
// progressed() say when these change, except the time, which it reads on its own timer.
class PadCheck : public QObject {
    Q_OBJECT
public:
    using Stage = PadCheckStage;
    using Options = PadCheckOptions;

    // `programVersion` names the program in the recording's header.
    PadCheck(StepboxDevicePtr device, QString programVersion, Options options = {},
             QObject* parent = nullptr);
    ~PadCheck() override;

    // Reads the pad's curves, then starts the rest. Signals may come before it returns
    // (a pad already gone fails at once).
    void start();
    // Ends the check now, as done and cancelled(): what was seen so far stays to read.
    void cancel();

    Stage stage() const { return m_stage; }
    bool hasEnded() const { return m_stage == Stage::done || m_stage == Stage::failed; }
    // Of the stage under way: the share of its length gone (0 to 1), and the time left.
    // The rest's time stays whole while someone is on the pad.
    double stageProgress() const;
    qint64 stageRemainingMs() const;

    // Steps seen in the steps stage on each arrow, and on each half of it: what to ask
    // the owner for next.
    int stepsOn(ArrowDirection arrow) const { return m_course.stepsOn(arrow); }
    int stepsOn(ArrowDirection arrow, SensorSide half) const {
        return m_course.stepsOn(arrow, half);
    }
    // The arrow has had enough steps and rest for the analysis to judge it.
    bool judged(ArrowDirection arrow) const { return m_course.judged(arrow); }
    // The steps stage ended because every arrow had enough, before its length.
    bool enoughSeen() const { return m_course.enoughSeen(); }

    // What is pressed now: during the rest, someone on the pad (the rest starts again).
    bool isPressed(ArrowDirection arrow) const { return m_course.isPressed(arrow); }
    bool someoneOnThePad() const { return m_course.someoneOnThePad(); }
    int restRestarts() const { return m_course.restRestarts(); }
    // The check went on without a whole rest: the pad was pressed too often or too long.
    bool restCutShort() const { return m_course.restCutShort(); }

    bool cancelled() const { return m_cancelled; }
    // Why the check failed ("the pad was disconnected"); empty otherwise.
    const QString& failure() const { return m_failure; }

    const SensorHealth& health() const { return m_course.health(); }
    std::vector<SensorFinding> findings() const { return m_course.health().findings(); }
    // Everything read, with the pad's identity and curves; null until the check has ended.
    RecordingPtr recording() const { return m_recorder.recording(); }
    const Options& options() const { return m_course.options(); }

signals:
    void stageChanged();
    void progressed();
    void readingTaken(const vantrelle::devices::RecordedReading& reading);
    // Once, as the check ends done or failed.
    void finished();

private:
    void take(const RecordedReading& reading);
    void recorderEnded();
    void end(Stage stage);

    PadRecorder m_recorder;
    PadCheckCourse m_course;
    Stage m_stage = Stage::idle;
    bool m_cancelled = false;
    QString m_failure;
};

} // namespace vantrelle::devices
