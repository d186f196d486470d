#include "console/device/stepbox/state/arrow_state_cubit.h"

#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

#include <QPointer>

namespace vantrelle::console {

ArrowStateCubit::ArrowStateCubit(devices::StepboxDevicePtr device, QObject* parent)
    : PollingCubit(ArrowStateLoadInProgress{}, pollPeriod, parent), m_device(std::move(device)) {
    restartPolling();
}

ArrowStateCubit::~ArrowStateCubit() {
    close();
}

void ArrowStateCubit::updateDirection(devices::ArrowDirection direction) {
    m_direction = direction;
    restartPolling();
}

void ArrowStateCubit::onTick() {
    startDetached(read(m_direction), QStringLiteral("Arrow state poll"));
}

QCoro::Task<> ArrowStateCubit::read(devices::ArrowDirection direction) {
    QPointer<ArrowStateCubit> self(this);
    const auto device = m_device;
    devices::ArrowState reading;
    try {
        reading = co_await device->getArrowState(direction);
    } catch (const RecoverableError&) {
        co_return; // a slow or busy pad: the next tick asks again
    }
    // A reading of the arrow the user just left would flash the old values back.
    if (!self || self->m_direction != direction)
        co_return;
    self->safeEmit(ArrowStateLoadSuccess{reading});
    if (self && !self->isClosed())
        emit self->readingTaken(reading);
}

} // namespace vantrelle::console
