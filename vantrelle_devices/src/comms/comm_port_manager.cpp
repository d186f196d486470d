#include "comms/comm_port_manager.h"

namespace vantrelle::devices {

QCoro::Task<std::vector<CommPortPtr>> CommPortManager::findConnectedPorts() const {
    // Copy what the frame needs: the manager may be shared and outlived by this call.
    const auto finders = m_finders;
    // All finders start at once (tasks run eagerly); then collect in finder order. If one
    // fails, the others still run to their end on their own and their ports are dropped.
    std::vector<QCoro::Task<std::vector<CommPortPtr>>> pending;
    pending.reserve(finders.size());
    for (const auto& finder : finders)
        pending.push_back(finder->findConnectedPorts());

    std::vector<CommPortPtr> ports;
    for (auto& task : pending) {
        auto found = co_await std::move(task);
        ports.insert(ports.end(), found.begin(), found.end());
    }
    co_return ports;
}

} // namespace vantrelle::devices
