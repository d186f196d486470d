/*
 * Declares the three states of the latest-firmware lookup, held as one variant, and the cubit that
 * moves between them; each state's equality is member-wise, as the defaulted operators give.
 */
#pragma once

#include "console/common/cubit.h"
#include "devices/protocol_device.h"
#include "devices/models/online_version.h"

#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::devices {
class FirmwareRepository;
}

namespace vantrelle::console {

struct DeviceLatestFirmwareLoadInProgress {
    bool operator==(const DeviceLatestFirmwareLoadInProgress&) const = default;
};
struct DeviceLatestFirmwareLoadSuccess {
    devices::OnlineVersion latestVersion;
    bool isUpToDate = false;
    bool operator==(const DeviceLatestFirmwareLoadSuccess&) const = default;
};
struct DeviceLatestFirmwareLoadFailure {
    QString message;
    bool operator==(const DeviceLatestFirmwareLoadFailure&) const = default;
};

using DeviceLatestFirmwareState =
    std::variant<DeviceLatestFirmwareLoadInProgress, DeviceLatestFirmwareLoadSuccess,
                 DeviceLatestFirmwareLoadFailure>;

// Whether the catalogue offers newer firmware than the opened pad runs.
class DeviceLatestFirmwareCubit : public Cubit<DeviceLatestFirmwareState> {
    Q_OBJECT
public:
    // The pause reload takes after showing in-progress, before it queries the repository.
    static constexpr std::chrono::milliseconds delay{500};

    DeviceLatestFirmwareCubit(std::shared_ptr<devices::FirmwareRepository> repository,
                              std::shared_ptr<devices::ProtocolDevice> device,
                              QObject* parent = nullptr);

    QCoro::Task<> reload();

private:
    // Both pointers are copied into each reload, so a lookup in flight keeps the repository and
    // the device alive.
    const std::shared_ptr<devices::FirmwareRepository> m_repository;
    const std::shared_ptr<devices::ProtocolDevice> m_device;
};

} // namespace vantrelle::console
