#include "devices/comms/comm_port_manager.h"

namespace vantrelle::devices {

QCoro::Task<PortListing> CommPortFinder::listPorts() {
    PortListing listing;
    listing.ports = co_await findConnectedPorts();
    co_return listing;
}

QCoro::Task<std::vector<CommPortPtr>> CommPortManager::findConnectedPorts() const {
    PortListing listing = co_await listPorts();
    co_return std::move(listing.ports);
}

QCoro::Task<PortListing> CommPortManager::listPorts() const {
    // Copy what the frame needs: the manager may be shared and outlived by this call.
    const auto finders = m_finders;
    // All finders start at once (tasks run eagerly); then collect in finder order. If one
    // fails, the others still run to their end on their own and their ports are dropped.
    std::vector<QCoro::Task<PortListing>> pending;
    pending.reserve(finders.size());
    for (const auto& finder : finders)
        pending.push_back(finder->listPorts());

    PortListing merged;
    for (auto& task : pending) {
        PortListing found = co_await std::move(task);
        merged.ports.insert(merged.ports.end(), found.ports.begin(), found.ports.end());
        merged.leftOut += found.leftOut;
    }
    co_return merged;
}

} // namespace vantrelle::devices
