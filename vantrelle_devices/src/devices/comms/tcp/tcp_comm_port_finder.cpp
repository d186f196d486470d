/*
 * Turns configured endpoint text into a host and port, and on each scan hands out one new,
 * unconnected TcpCommPort per configured endpoint. Nothing is probed here, so every endpoint is
 * listed whether or not a pad answers there.
 */
#include "devices/comms/tcp/tcp_comm_port_finder.h"

#include "devices/comms/tcp/tcp_comm_port.h"

namespace vantrelle::devices {

std::optional<TcpCommPortFinder::Endpoint> TcpCommPortFinder::parseEndpoint(const QString& text) {
    Endpoint endpoint;
    if (!TcpCommPort::parseId(QStringLiteral("tcp:") + text.trimmed(), &endpoint.host,
                              &endpoint.port))
        return std::nullopt;
    return endpoint;
}

QCoro::Task<std::vector<CommPortPtr>> TcpCommPortFinder::findConnectedPorts() {
    std::vector<CommPortPtr> ports;
    ports.reserve(m_endpoints.size());
    for (const auto& endpoint : m_endpoints)
        ports.push_back(std::make_shared<TcpCommPort>(endpoint.host, endpoint.port));
    co_return ports;
}

} // namespace vantrelle::devices
