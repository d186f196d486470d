#pragma once

#include "devices/comms/comm_port.h"

#include <QStringList>
#include <vector>

namespace vantrelle::devices {

// The ports a finder hands out, and the ports it saw but will not let anybody open (a
// serial port whose USB identifiers are not a pad's): a user who misses a pad should hear
// that some ports were never checked.
struct PortListing {
    std::vector<CommPortPtr> ports;
    QStringList leftOut; // port names
};

class CommPortFinder {
public:
    virtual ~CommPortFinder() = default;
    // New port objects, closed, for the ports present right now.
    virtual QCoro::Task<std::vector<CommPortPtr>> findConnectedPorts() = 0;
    // The same, with the ports left out. A finder that leaves nothing out lists its ports.
    virtual QCoro::Task<PortListing> listPorts();
};

using CommPortFinderPtr = std::shared_ptr<CommPortFinder>;

} // namespace vantrelle::devices
