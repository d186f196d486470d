/*
 * A timer calls tick each period while running. tick starts one detached readArrows cycle unless
 * one is still going; the cycle reads the four arrows in turn, emits each reading and publishes a
 * frame. setDevice, setRunning and the destructor bump m_generation, so a cycle checks it after
 * each await and drops stale results.
 */
#include "overlay/arrow_feed.h"

#include "overlay/overlay_frame.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

#include <QPointer>

namespace vantrelle::overlay {

ArrowFeed::ArrowFeed(QObject* parent) : QObject(parent), m_frame(noPadFrame()) {
    m_timer.setInterval(period);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ArrowFeed::tick);
}

ArrowFeed::~ArrowFeed() {
    // Marks any cycle still awaiting a read as stale.
    ++m_generation;
}

void ArrowFeed::setDevice(devices::StepboxDevicePtr device) {
    if (device == m_device)
        return;
    m_device = std::move(device);
    m_states = {};
    m_gate.reset();
    // Also clears m_cycleRunning, so the next tick may start a cycle at once.
    restart();
    // A viewer sees the new pad's arrows released until its first reading, never the
    // previous pad's.
    publish(m_device ? arrowsFrame(m_states) : noPadFrame(), false);
    // Reads the new pad now instead of up to one period later.
    if (m_running)
        tick();
}

void ArrowFeed::setRunning(bool running) {
    if (running == m_running)
        return;
    m_running = running;
    restart();
    if (m_running)
        tick();
}

void ArrowFeed::restart() {
    ++m_generation;
    m_cycleRunning = false;
    if (m_running)
        m_timer.start();
    else
        m_timer.stop();
}

void ArrowFeed::tick() {
    if (!m_device || !m_device->isOpen()) {
        publish(noPadFrame(), false);
        return;
    }
    // A pad slower than the period: the cycle still reading is the one that counts.
    if (m_cycleRunning)
        return;
    m_cycleRunning = true;
    // The generation is passed by value for later comparison.
    startDetached(readArrows(m_device, m_generation), QStringLiteral("Overlay arrow reading"));
}

QCoro::Task<> ArrowFeed::readArrows(devices::StepboxDevicePtr device, quint64 generation) {
    QPointer<ArrowFeed> self(this);
    const auto current = [&] { return self && self->m_generation == generation; };
    for (std::size_t i = 0; i < devices::kArrowDirections.size(); ++i) {
        // A refusal ends the cycle early; the unread arrows keep their last readings.
        if (!self->m_gate.mayQueueCommand(*device))
            break;
        try {
            const devices::ArrowState state =
                co_await device->getArrowState(devices::kArrowDirections[i]);
            if (!current())
                co_return;
            self->m_states[i] = state;
            emit self->readingTaken(devices::kArrowDirections[i], state);
            // A slot on readingTaken may change the pad or stop the feed.
            if (!current())
                co_return;
        } catch (const TimeoutException&) {
            if (!current())
                co_return;
            self->m_gate.noteTimedOut();
            break;
        } catch (const RecoverableError&) {
            // A pad that refuses or fails one read gets no more this period.
            if (!current())
                co_return;
            break;
        }
    }
    self->m_cycleRunning = false;
    // Forced, so every finished cycle emits a frame even when unchanged.
    self->publish(arrowsFrame(self->m_states), true);
}

void ArrowFeed::publish(QByteArray frame, bool always) {
    if (!always && frame == m_frame)
        return;
    m_frame = std::move(frame);
    emit frameReady(m_frame);
}

} // namespace vantrelle::overlay
