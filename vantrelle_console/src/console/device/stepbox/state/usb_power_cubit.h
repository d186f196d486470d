/*
 * Declares the USB power holder and its three states: nothing read yet, the last figures, or the
 * last failure's message.
 */
#pragma once

#include "console/common/polling_cubit.h"
#include "devices/stepbox/stepbox_device.h"

#include <QString>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::console {

// Only until the first read returns; each later read leaves success or failure.
struct UsbPowerInitial {
    bool operator==(const UsbPowerInitial&) const = default;
};
struct UsbPowerLoadSuccess {
    devices::PowerStats stats;
    bool operator==(const UsbPowerLoadSuccess&) const = default;
};
struct UsbPowerLoadFailure {
    QString message;
    bool operator==(const UsbPowerLoadFailure&) const = default;
};

using UsbPowerState = std::variant<UsbPowerInitial, UsbPowerLoadSuccess, UsbPowerLoadFailure>;

// The pad's USB power figures, read every second.
class UsbPowerCubit : public PollingCubit<UsbPowerState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollPeriod{1000};

    explicit UsbPowerCubit(devices::StepboxDevicePtr device, QObject* parent = nullptr);
    ~UsbPowerCubit() override;

    // Restarts the base class's polling, which the constructor also uses to begin.
    void reload() { restartPolling(); }

protected:
    void onTick() override;

private:
    QCoro::Task<> read();

    const devices::StepboxDevicePtr m_device;
};

} // namespace vantrelle::console
