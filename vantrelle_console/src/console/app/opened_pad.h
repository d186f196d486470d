#pragma once

#include "console/common/cubit.h"
#include "devices/stepbox/stepbox_device.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace vantrelle::console {

class OpenedPadHold;

// The pad whose frame is on screen, for the program-wide services that follow it (the
// stream overlay). The frame holds it while the pad is open; leaving the frame, or the
// pad going away, lets go of it at once, before the pad is closed.
class OpenedPad : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Null while no pad is open.
    const devices::StepboxDevicePtr& device() const { return m_device; }

    // Makes `device` the opened pad until the hold is closed or destroyed. Provided by a
    // frame, the hold is closed when the frame is retired.
    std::shared_ptr<OpenedPadHold> hold(devices::StepboxDevicePtr device);

    // A reading of the opened pad taken by a program-wide service (the overlay's feed),
    // passed on to the pad's frame (its health check).
    void reportReading(devices::ArrowDirection arrow, const devices::ArrowState& state) {
        emit readingTaken(arrow, state);
    }

signals:
    void changed();
    void readingTaken(vantrelle::devices::ArrowDirection arrow,
                      const vantrelle::devices::ArrowState& state);

private:
    friend class OpenedPadHold;
    void release(const devices::StepboxDevicePtr& device);

    devices::StepboxDevicePtr m_device;
};

class OpenedPadHold : public CubitBase {
    Q_OBJECT
public:
    OpenedPadHold(OpenedPad* owner, devices::StepboxDevicePtr device);
    ~OpenedPadHold() override;
    void close() override;

private:
    QPointer<OpenedPad> m_owner;
    devices::StepboxDevicePtr m_device;
};

} // namespace vantrelle::console
