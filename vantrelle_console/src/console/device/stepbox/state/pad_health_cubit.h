#pragma once

#include "devices/stepbox/health/sensor_health.h"
#include "devices/stepbox/stepbox_device.h"
#include "vantrelle/core/cubit.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vantrelle::devices {
class PadCheck;
}

namespace vantrelle::console {

// What the opened pad's health check knows, as the general page's card shows it.
struct PadHealthStatus {
    enum class Phase {
        watching, // judging from what the pages and the recorder read anyway
        resting,  // the guided check: nobody on the pad
        stepping, // the guided check: the owner steps on every arrow
    };
    Phase phase = Phase::watching;
    // The guided check's progress through its stage, 0..1, and the time left in it.
    double stageProgress = 0;
    int secondsLeft = 0;
    // Steps seen on each arrow during the check (in kArrowDirections' order).
    std::array<int, 4> steps{};
    // Arrows with enough seen of them to judge their sensors.
    std::array<bool, 4> judged{};
    // A press seen while the pad should be left alone: the rest starts again.
    bool someoneOnThePad = false;
    // The last check went on without a whole rest: the pad was pressed through it.
    bool restCutShort = false;
    // The last guided check ended and the findings rest on it.
    bool checked = false;
    // Why the last guided check could not finish, if it could not.
    QString checkFailure;
    std::vector<devices::SensorFinding> findings;
    std::vector<devices::SensorSummary> sensors;
    qint64 readings = 0;

    bool checking() const { return phase != Phase::watching; }
    bool operator==(const PadHealthStatus&) const = default;
};

// One sensor's reading at a moment, kept to draw what a finding rests on.
struct SensorTracePoint {
    qint64 timeUs = 0;
    quint16 left = 0;
    quint16 right = 0;
};

// The health of the opened pad's eight sensors. Every arrow reading a page, the recorder
// or the overlay takes anyway feeds one analysis, so a failing sensor can be named without
// the owner asking; the guided check (CHECK THE PAD) starts a fresh analysis on readings
// made for it: a rest, then steps across every arrow.
class PadHealthCubit : public Cubit<PadHealthStatus> {
    Q_OBJECT
public:
    // How often the findings are worked out again from the readings so far.
    static constexpr std::chrono::milliseconds reportPeriod{500};
    // How far back the traces reach, and their resolution.
    static constexpr qint64 traceBinUs = 20'000;
    static constexpr std::size_t traceLength = 4096;

    explicit PadHealthCubit(devices::StepboxDevicePtr device, QObject* parent = nullptr);
    ~PadHealthCubit() override;
    void close() override;

    // A reading taken by someone else (a page, the overlay), stamped on arrival.
    void take(devices::ArrowDirection arrow, const devices::ArrowState& state);
    // A reading of the recorder.
    void take(const devices::RecordedReading& reading);

    // Forgets what was seen and judges afresh (after re-seating a connector, say).
    void checkAgain();
    // Starts the guided check; `restMs`/`stepsMs` for the tests.
    void startCheck();
    void cancelCheck();
    void setCheckLengths(std::chrono::milliseconds rest, std::chrono::milliseconds steps);

    // What an arrow's two sensors read lately, oldest first, one point per traceBinUs (the
    // one of most load in it), with times on the same clock as the findings'.
    std::vector<SensorTracePoint> trace(devices::ArrowDirection arrow) const;

signals:
    void checkFinished(bool completed);

private:
    struct Trace;
    void restart();
    void feed(devices::RecordedReading reading);
    void report();
    QCoro::Task<> readCurves();

    const devices::StepboxDevicePtr m_device;
    std::vector<std::pair<devices::ArrowDirection, devices::ArrowThresholdCurve>> m_curves;
    std::unique_ptr<devices::SensorHealth> m_health;
    std::unique_ptr<devices::PadCheck> m_check;
    std::chrono::milliseconds m_restLength{10'000};
    std::chrono::milliseconds m_stepsLength{40'000};
    std::array<std::unique_ptr<Trace>, 4> m_traces;
    QElapsedTimer m_clock;
    qint64 m_lastUs = 0;
    qint64 m_readings = 0;
    bool m_checked = false;
    bool m_restCutShort = false;
    QString m_checkFailure;
    QTimer m_report;
};

} // namespace vantrelle::console
