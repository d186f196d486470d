#pragma once

#include "devices/comms/comm_port_manager.h"
#include "devices/comms/tcp/tcp_comm_port_finder.h"
#include "devices/device_manager.h"
#include "devices/protocol_device_finder.h"
#include "devices/protocol/protocol.h"

#include <chrono>
#include <vector>

namespace vantrelle::devices::testing {

// While it lives, engines that discovery creates wait `limit` for answers instead of the
// product's 100 ms. For tests whose pad answers from this very process, which a loaded
// machine can hold up for longer than that; tests about the limit itself leave it alone.
class ScopedReplyLimit {
public:
    explicit ScopedReplyLimit(std::chrono::milliseconds limit = std::chrono::seconds(10))
        : m_previous(Protocol::defaultReplyLimit()) {
        Protocol::setDefaultReplyLimit(limit);
    }
    ~ScopedReplyLimit() { Protocol::setDefaultReplyLimit(m_previous); }
    ScopedReplyLimit(const ScopedReplyLimit&) = delete;
    ScopedReplyLimit& operator=(const ScopedReplyLimit&) = delete;

private:
    std::chrono::milliseconds m_previous;
};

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
