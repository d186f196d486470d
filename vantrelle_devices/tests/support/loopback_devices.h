#pragma once

#include "comms/comm_port_manager.h"
#include "comms/tcp/tcp_comm_port_finder.h"
#include "device_manager.h"
#include "devices/protocol_device_finder.h"

#include <vector>

namespace vantrelle::devices::testing {

// The console's discovery chain over pads served on 127.0.0.1 at `ports`.
inline std::shared_ptr<ProtocolDeviceFinder> loopbackFinder(const std::vector<quint16>& ports) {
    std::vector<TcpCommPortFinder::Endpoint> endpoints;
    for (quint16 port : ports)
        endpoints.push_back({QStringLiteral("127.0.0.1"), port});
    auto portManager = std::make_shared<CommPortManager>(
        std::vector<CommPortFinderPtr>{std::make_shared<TcpCommPortFinder>(std::move(endpoints))});
    return std::make_shared<ProtocolDeviceFinder>(portManager);
}

inline std::shared_ptr<DeviceManager> loopbackDeviceManager(const std::vector<quint16>& ports) {
    return std::make_shared<DeviceManager>(std::vector<DeviceFinderPtr>{loopbackFinder(ports)});
}

} // namespace vantrelle::devices::testing
