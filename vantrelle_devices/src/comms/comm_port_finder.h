#pragma once

#include "comms/comm_port.h"

#include <vector>

namespace vantrelle::devices {

class CommPortFinder {
public:
    virtual ~CommPortFinder() = default;
    // New port objects, closed, for the ports present right now.
    virtual QCoro::Task<std::vector<CommPortPtr>> findConnectedPorts() = 0;
};

using CommPortFinderPtr = std::shared_ptr<CommPortFinder>;

} // namespace vantrelle::devices
