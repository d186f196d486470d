#pragma once

#include "devices/comms/comm_port_finder.h"

namespace vantrelle::devices {

// Merges the ports of all finders, in finder order, without de-duplication.
class CommPortManager {
public:
    explicit CommPortManager(std::vector<CommPortFinderPtr> finders)
        : m_finders(std::move(finders)) {}

    const std::vector<CommPortFinderPtr>& finders() const { return m_finders; }
    QCoro::Task<std::vector<CommPortPtr>> findConnectedPorts() const;
    // The merged listings, with every port a finder left out.
    QCoro::Task<PortListing> listPorts() const;

private:
    const std::vector<CommPortFinderPtr> m_finders;
};

} // namespace vantrelle::devices
