#pragma once

#include "devices/comms/comm_port_manager.h"
#include "devices/device_finder.h"
#include "devices/protocol/protocol.h"

#include <functional>

namespace vantrelle::devices {

// Finds devices by sending the identify command on every port it is given, one port at a
// time.
class ProtocolDeviceFinder : public DeviceFinder {
public:
    explicit ProtocolDeviceFinder(std::shared_ptr<CommPortManager> commPortManager)
        : m_commPortManager(std::move(commPortManager)) {}

    const std::shared_ptr<CommPortManager>& commPortManager() const { return m_commPortManager; }

    QCoro::Task<std::vector<DevicePtr>> findAvailableDevices() override;
    QCoro::Task<DeviceScan> scan() override;
    QCoro::Task<DeviceScan> scanPort(QString id) override;

private:
    // Identifies the listed ports that `wanted` keeps, in order.
    static QCoro::Task<DeviceScan> probe(PortListing listing,
                                         std::function<bool(const QString&)> wanted);
    // Opens, identifies and closes one port; the device comes back closed.
    static QCoro::Task<DevicePtr> identify(ProtocolPtr protocol);

    const std::shared_ptr<CommPortManager> m_commPortManager;
};

} // namespace vantrelle::devices
