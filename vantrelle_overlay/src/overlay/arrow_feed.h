#pragma once

#include "devices/background_read_gate.h"
#include "devices/stepbox/models/arrow_state.h"
#include "devices/stepbox/stepbox_device.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace vantrelle::overlay {

// The four arrows of one pad, read for the overlay's viewers while there are any.
//
// Every period the arrows are read in turn, one command at a time, and the result goes
// out as one frame (overlay_frame.h). The feed shares the pad with the console's pages,
// so it never puts a command into the pad's queue while another one waits there, nor
// while an exchange of its own that timed out may still be running: a page's command
// then waits for at most one of the feed's exchanges. An arrow whose read fails, or
// that had to wait, keeps its last reading until the next period.
class ArrowFeed : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds period{100};

    explicit ArrowFeed(QObject* parent = nullptr);
    ~ArrowFeed() override;

    // The pad to read; null when none is open. The frame says "no pad" at once.
    void setDevice(devices::StepboxDevicePtr device);
    const devices::StepboxDevicePtr& device() const { return m_device; }

    // Reads only while running: nothing is sent to the pad otherwise.
    void setRunning(bool running);
    bool isRunning() const { return m_running; }

    // The newest frame: what a viewer who arrives now should see first.
    const QByteArray& currentFrame() const { return m_frame; }

signals:
    // A cycle's frame, every period while running with a pad; the "no pad" frame once
    // when the pad goes (or is found closed).
    void frameReady(const QByteArray& frame);
    // Every reading of an arrow the feed takes.
    void readingTaken(vantrelle::devices::ArrowDirection arrow,
                      const vantrelle::devices::ArrowState& state);

private:
    void tick();
    QCoro::Task<> readArrows(devices::StepboxDevicePtr device, quint64 generation);
    void publish(QByteArray frame, bool always);
    void restart();

    devices::StepboxDevicePtr m_device;
    std::array<devices::ArrowState, 4> m_states{};
    QTimer m_timer;
    QByteArray m_frame;
    // Bumped whenever the pad changes or the feed stops: a cycle still reading drops its
    // results when it sees a newer generation.
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_cycleRunning = false;
    devices::BackgroundReadGate m_gate;
};

} // namespace vantrelle::overlay
