/*
 * Feeds every arrow reading it is given into one SensorHealth analysis and into one trace ring per
 * arrow. It publishes a PadHealthStatus from them every reportPeriod, and also whenever the guided
 * check changes stage or progresses. Readings from pages, the recorder and a running PadCheck all
 * pass through feed, which stamps them on one monotonic clock. The threshold curves are read once
 * in the background and are used by each fresh analysis. startCheck and checkAgain reset the
 * analysis and the traces. At most one PadCheck exists at a time; it is released on its finished
 * signal.
 */
#include "console/device/stepbox/state/pad_health_cubit.h"

#include "devices/stepbox/health/pad_check.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

#include <QCoreApplication>
#include <QPointer>
#include <cmath>

namespace vantrelle::console {

using namespace devices;
using Phase = PadHealthStatus::Phase;

// A ring of an arrow's recent readings, one per bin: the reading of most load in it, so a
// step's peak survives the thinning.
struct PadHealthCubit::Trace {
    std::vector<SensorTracePoint> points = std::vector<SensorTracePoint>(traceLength);
    std::size_t next = 0;
    std::size_t size = 0;
    qint64 binStart = -1;
    int binLoad = -1;

    void add(qint64 timeUs, quint16 left, quint16 right) {
        const int load = int(left) + int(right);
        // A reading inside the current bin replaces the bin's point only if its load is higher.
        // With 20 000 µs bins, readings at 0, 5 000 and 25 000 µs with loads 10, 30 and 5 leave
        // two points: the one at 5 000 µs and the one at 25 000 µs.
        if (binStart >= 0 && timeUs - binStart < traceBinUs) {
            if (load > binLoad) {
                binLoad = load;
                // next points one past the newest slot, so the slot before it, wrapping at
                // traceLength, holds the current bin's point.
                points[(next + traceLength - 1) % traceLength] = {timeUs, left, right};
            }
            return;
        }
        binStart = timeUs;
        binLoad = load;
        points[next] = {timeUs, left, right};
        next = (next + 1) % traceLength;
        // Once the ring is full, size stays at traceLength and each new bin overwrites the oldest
        // point.
        size = std::min(size + 1, traceLength);
    }
};

PadHealthCubit::PadHealthCubit(StepboxDevicePtr device, QObject* parent)
    : Cubit(PadHealthStatus{}, parent), m_device(std::move(device)) {
    m_clock.start();
    for (auto& trace : m_traces)
        trace = std::make_unique<Trace>();
    m_health = std::make_unique<SensorHealth>();
    m_report.setInterval(reportPeriod);
    connect(&m_report, &QTimer::timeout, this, &PadHealthCubit::report);
    m_report.start();
    startDetached(readCurves(), QStringLiteral("Pad health: reading the curves"));
}

PadHealthCubit::~PadHealthCubit() {
    PadHealthCubit::close();
}

void PadHealthCubit::close() {
    if (isClosed())
        return;
    m_report.stop();
    // The check is disconnected before it is cancelled, so no signal it emits from then on reaches
    // this closed holder.
    if (m_check) {
        m_check->disconnect(this);
        m_check->cancel();
    }
    Cubit::close();
}

// The lowest point of each arrow's curve sets how far a resting sensor may drift; without
// the curves the analysis assumes a low one.
QCoro::Task<> PadHealthCubit::readCurves() {
    QPointer<PadHealthCubit> self(this);
    const StepboxDevicePtr device = m_device;
    std::vector<std::pair<ArrowDirection, ArrowThresholdCurve>> curves;
    for (ArrowDirection arrow : kArrowDirections) {
        try {
            ArrowThresholdCurve curve = co_await device->getArrowThresholdCurve(arrow);
            curves.emplace_back(arrow, std::move(curve));
        } catch (const RecoverableError&) {
            // judged against the assumed lowest threshold
        }
        if (!self || self->isClosed())
            co_return;
    }
    // Only the arrows whose curve could be read are in the list; the others are left out.
    self->m_curves = std::move(curves);
    // Nothing much is lost: a few readings of the first second.
    if (!self->m_check)
        self->m_health = std::make_unique<SensorHealth>(self->m_curves);
}

void PadHealthCubit::take(ArrowDirection arrow, const ArrowState& state) {
    feed(RecordedReading::of(0, arrow, state));
}

void PadHealthCubit::take(const RecordedReading& reading) {
    feed(reading);
}

void PadHealthCubit::feed(RecordedReading reading) {
    if (isClosed())
        return;
    // One clock for every source, so the analysis sees the readings in the order they came.
    reading.timeUs = std::max(m_lastUs, m_clock.nsecsElapsed() / 1000);
    m_lastUs = reading.timeUs;
    m_health->add(reading);
    ++m_readings;
    // Readings are routed to the four trace rings by the arrow's enum value modulo 4.
    m_traces[static_cast<std::size_t>(reading.arrow) % 4]->add(reading.timeUs, reading.leftSensor,
                                                                reading.rightSensor);
}

void PadHealthCubit::restart() {
    m_health = std::make_unique<SensorHealth>(m_curves);
    m_readings = 0;
    for (auto& trace : m_traces)
        trace = std::make_unique<Trace>();
}

void PadHealthCubit::checkAgain() {
    // Ignored while a guided check runs, so the check's own fresh analysis is not reset under it.
    if (isClosed() || m_check)
        return;
    restart();
    m_checked = false;
    m_checkFailure.clear();
    report();
}

void PadHealthCubit::setCheckLengths(std::chrono::milliseconds rest,
                                     std::chrono::milliseconds steps) {
    m_restLength = rest;
    m_stepsLength = steps;
}

void PadHealthCubit::startCheck() {
    if (isClosed() || m_check)
        return;
    restart();
    m_checked = false;
    m_restCutShort = false;
    m_checkFailure.clear();
    PadCheckOptions options;
    options.rest = m_restLength;
    options.steps = m_stepsLength;
    // The check gets the application's version string and the configured rest and step lengths, so
    // setCheckLengths affects only checks started after it.
    m_check = std::make_unique<PadCheck>(m_device, QCoreApplication::applicationVersion(),
                                         options);
    // The check's readings feed the page's analysis: what the card shows afterwards is
    // what the check saw, and normal use goes on adding to it.
    connect(m_check.get(), &PadCheck::readingTaken, this,
            qOverload<const RecordedReading&>(&PadHealthCubit::take));
    connect(m_check.get(), &PadCheck::stageChanged, this, &PadHealthCubit::report);
    connect(m_check.get(), &PadCheck::progressed, this, &PadHealthCubit::report);
    connect(m_check.get(), &PadCheck::finished, this, [this] {
        // Completed only when the check reached its done stage without being cancelled; a failure
        // text is kept only otherwise.
        const bool completed = m_check->stage() == PadCheck::Stage::done && !m_check->cancelled();
        m_checked = completed;
        m_restCutShort = m_check->restCutShort();
        m_checkFailure = completed ? QString() : m_check->failure();
        // Not from inside its own signal.
        m_check.release()->deleteLater();
        // m_check is already empty here, so this report takes the watching branch and shows the
        // stored m_checked, m_restCutShort and m_checkFailure.
        report();
        emit checkFinished(completed);
    });
    m_check->start();
    report();
}

void PadHealthCubit::cancelCheck() {
    if (m_check)
        m_check->cancel();
}

std::vector<SensorTracePoint> PadHealthCubit::trace(ArrowDirection arrow) const {
    const Trace& trace = *m_traces[static_cast<std::size_t>(arrow) % 4];
    std::vector<SensorTracePoint> points;
    points.reserve(trace.size);
    for (std::size_t i = 0; i < trace.size; ++i)
        points.push_back(trace.points[(trace.next + traceLength - trace.size + i) % traceLength]);
    return points;
}

void PadHealthCubit::report() {
    if (isClosed())
        return;
    PadHealthStatus status;
    if (m_check) {
        switch (m_check->stage()) {
        case PadCheck::Stage::rest:
            status.phase = Phase::resting;
            break;
        case PadCheck::Stage::steps:
            status.phase = Phase::stepping;
            break;
        // Any stage other than rest and steps is shown as resting.
        default:
            status.phase = Phase::resting;
            break;
        }
        status.stageProgress = m_check->stageProgress();
        // Rounded up, so 1 ms left shows 1 second and 2 001 ms shows 3.
        status.secondsLeft = int(std::ceil(double(m_check->stageRemainingMs()) / 1000.0));
        for (std::size_t i = 0; i < kArrowDirections.size(); ++i) {
            status.steps[i] = m_check->stepsOn(kArrowDirections[i]);
            status.judged[i] = m_check->judged(kArrowDirections[i]);
        }
        status.someoneOnThePad = m_check->someoneOnThePad();
        status.restCutShort = m_check->restCutShort();
    } else {
        status.restCutShort = m_restCutShort;
    }
    status.checked = m_checked;
    status.checkFailure = m_checkFailure;
    status.findings = m_health->findings();
    status.sensors = m_health->sensors();
    status.readings = m_readings;
    emitState(std::move(status));
}

} // namespace vantrelle::console
