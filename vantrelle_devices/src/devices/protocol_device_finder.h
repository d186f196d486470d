#pragma once

#include "comms/comm_port_manager.h"
#include "device_finder.h"
#include "protocol/protocol.h"

namespace vantrelle::devices {

// Finds devices by sending the identify command on every port, one port at a time.
class ProtocolDeviceFinder : public DeviceFinder {
public:
    explicit ProtocolDeviceFinder(std::shared_ptr<CommPortManager> commPortManager)
        : m_commPortManager(std::move(commPortManager)) {}

    const std::shared_ptr<CommPortManager>& commPortManager() const { return m_commPortManager; }

    QCoro::Task<std::vector<DevicePtr>> findAvailableDevices() override;
    QCoro::Task<DeviceScan> scan() override;

private:
    // Opens, identifies and closes one port; the device comes back closed.
    static QCoro::Task<DevicePtr> identify(ProtocolPtr protocol);

    const std::shared_ptr<CommPortManager> m_commPortManager;
};

} // namespace vantrelle::devices
