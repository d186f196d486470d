#pragma once

#include "console/common/cubit.h"
#include "devices/stepbox/stepbox_device.h"

#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::devices {
class DeviceManager;
}

namespace vantrelle::console {

struct DeviceConnecting {
    bool operator==(const DeviceConnecting&) const = default;
};
struct DeviceConnected {
    devices::StepboxDevicePtr device;
    bool operator==(const DeviceConnected&) const = default;
};
struct DeviceConnectFailure {
    QString message;
    bool operator==(const DeviceConnectFailure&) const = default;
};
struct DeviceDisconnected {
    bool operator==(const DeviceDisconnected&) const = default;
};

using DeviceState =
    std::variant<DeviceConnecting, DeviceConnected, DeviceConnectFailure, DeviceDisconnected>;

// The session with one pad: finds it by its identifier, opens it, watches for it going
// away, and closes it when the screen leaves. No retries: a failure or a disconnection is
// final for this holder.
class DeviceCubit : public Cubit<DeviceState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds connectDelay{500};
    static constexpr std::chrono::milliseconds watchPeriod{100};

    DeviceCubit(QString deviceId, std::shared_ptr<devices::DeviceManager> deviceManager,
                QObject* parent = nullptr);
    ~DeviceCubit() override;

    const QString& deviceId() const { return m_deviceId; }
    // The opened pad; null until connected and after close().
    const devices::StepboxDevicePtr& device() const { return m_device; }

    // Ends the session at once (nothing is emitted after it) and closes the pad in the
    // background, keeping it alive until its port is closed.
    void close() override;

private:
    QCoro::Task<> connectDevice();
    static QCoro::Task<devices::StepboxDevicePtr>
    findDevice(QString deviceId, std::shared_ptr<devices::DeviceManager> manager);
    static QCoro::Task<> openDevice(devices::StepboxDevicePtr device);
    void watch();

    const QString m_deviceId;
    const std::shared_ptr<devices::DeviceManager> m_deviceManager;
    devices::StepboxDevicePtr m_device;
    QTimer m_watch;
};

// Closes `device` in the background; the task holds it until the close has completed.
void closeDeviceLater(devices::StepboxDevicePtr device);

} // namespace vantrelle::console
