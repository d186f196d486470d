#pragma once

#include "devices/comms/comm_port_finder.h"

#include <QString>

namespace vantrelle::devices {

// New TcpCommPort objects for a fixed list of endpoints, one per endpoint and scan.
class TcpCommPortFinder : public CommPortFinder {
public:
    struct Endpoint {
        QString host;
        quint16 port = 0;
    };

    explicit TcpCommPortFinder(std::vector<Endpoint> endpoints)
        : m_endpoints(std::move(endpoints)) {}

    // "HOST:PORT" (or "[v6]:PORT") -> endpoint; nullopt when malformed.
    static std::optional<Endpoint> parseEndpoint(const QString& text);

    const std::vector<Endpoint>& endpoints() const { return m_endpoints; }
    QCoro::Task<std::vector<CommPortPtr>> findConnectedPorts() override;

private:
    std::vector<Endpoint> m_endpoints;
};

} // namespace vantrelle::devices
