#pragma once

#include "firmware_update/models/updatable_device.h"
#include "vantrelle/core/cubit.h"

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

namespace vantrelle::devices {
class DeviceManager;
}

namespace vantrelle::firmware {

struct UpdatableDeviceListLoadInProgress {
    bool operator==(const UpdatableDeviceListLoadInProgress&) const = default;
};

struct UpdatableDeviceListLoadSuccess {
    // The pads first, then the devices already in DFU mode, each group in the order found.
    std::vector<UpdatableDevice> devices;
    bool operator==(const UpdatableDeviceListLoadSuccess&) const = default;
};

struct UpdatableDeviceListLoadFailure {
    QString message;
    bool operator==(const UpdatableDeviceListLoadFailure&) const = default;
};

using UpdatableDeviceListState =
    std::variant<UpdatableDeviceListLoadInProgress, UpdatableDeviceListLoadSuccess,
                 UpdatableDeviceListLoadFailure>;

// The devices the firmware screen may update: every pad that answers, and every device
// in DFU mode (once, as its alternate setting 0).
class UpdatableDeviceListCubit : public Cubit<UpdatableDeviceListState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds loadDelay{250};

    // Loads at once.
    explicit UpdatableDeviceListCubit(std::shared_ptr<devices::DeviceManager> deviceManager,
                                      QObject* parent = nullptr);

    // Returns once the list state is replaced. A reload started meanwhile supersedes
    // this one: only the newest result is shown.
    QCoro::Task<> reload();

private:
    static QCoro::Task<std::vector<UpdatableDevice>>
    loadDevices(std::shared_ptr<devices::DeviceManager> deviceManager);

    const std::shared_ptr<devices::DeviceManager> m_deviceManager;
    quint64 m_generation = 0;
};

// The device the chooser preselects for a list state: the first one listed, none while
// loading, after a failure or when nothing is attached.
std::optional<UpdatableDevice> preselectedDevice(const UpdatableDeviceListState& list);

} // namespace vantrelle::firmware
