/*
 * Reads the pad's power figures on each poll tick and emits them as the UsbPowerState, or emits a
 * failure message that carries the error's text.
 */
#include "console/device/stepbox/state/usb_power_cubit.h"

#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

#include <QPointer>

namespace vantrelle::console {

UsbPowerCubit::UsbPowerCubit(devices::StepboxDevicePtr device, QObject* parent)
    : PollingCubit(UsbPowerInitial{}, pollPeriod, parent), m_device(std::move(device)) {
    reload();
}

UsbPowerCubit::~UsbPowerCubit() {
    close();
}

void UsbPowerCubit::onTick() {
    // Each tick starts its own read without waiting for one still running.
    startDetached(read(), QStringLiteral("USB power poll"));
}

QCoro::Task<> UsbPowerCubit::read() {
    QPointer<UsbPowerCubit> self(this);
    const auto device = m_device;
    UsbPowerState next;
    try {
        const devices::PowerStats stats = co_await device->getPowerStats();
        next = UsbPowerLoadSuccess{stats};
    } catch (const RecoverableError& error) {
        next = UsbPowerLoadFailure{QStringLiteral("Failed to load USB power stats! Cause: ") +
                                   error.toString()};
    }
    // A read that finishes after the holder is gone is dropped.
    if (self)
        self->safeEmit(std::move(next));
}

} // namespace vantrelle::console
