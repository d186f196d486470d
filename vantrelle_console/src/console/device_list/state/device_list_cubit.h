#pragma once

#include "console/common/cubit.h"
#include "console/device_list/models/device_info.h"

#include <QStringList>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

namespace vantrelle::devices {
class DeviceManager;
class StepboxDevice;
} // namespace vantrelle::devices

namespace vantrelle::console {

struct DeviceListLoadInProgress {
    bool operator==(const DeviceListLoadInProgress&) const = default;
};

struct DeviceListLoadSuccess {
    std::vector<DeviceInfoPtr> devices; // in the order the device manager returned them
    QStringList refusedPorts;           // ports this user was not allowed to open
    QStringList busyPorts;              // ports another program holds
    QStringList uncheckedPorts;         // serial ports left alone: not a pad's by USB identifiers
    bool operator==(const DeviceListLoadSuccess&) const = default;
};

using DeviceListState = std::variant<DeviceListLoadInProgress, DeviceListLoadSuccess>;

// The attached devices, refreshed every 500 ms while the list is shown.
class DeviceListCubit : public Cubit<DeviceListState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds refreshPeriod{500};

    explicit DeviceListCubit(std::shared_ptr<devices::DeviceManager> deviceManager,
                             QObject* parent = nullptr);
    ~DeviceListCubit() override;

    // Shows "checking" again and restarts the refresh timer.
    void reload();
    void close() override;

    bool isRefreshing() const { return m_refreshing; }

private:
    void onTick();
    QCoro::Task<> loadDevicesInfo();
    static QCoro::Task<DeviceListLoadSuccess>
    getDevicesInfo(std::shared_ptr<devices::DeviceManager> manager);
    static QCoro::Task<std::optional<QString>>
    getStepboxDeviceAlias(std::shared_ptr<devices::StepboxDevice> device);

    const std::shared_ptr<devices::DeviceManager> m_deviceManager;
    QTimer m_timer;
    bool m_refreshing = false;
};

} // namespace vantrelle::console
