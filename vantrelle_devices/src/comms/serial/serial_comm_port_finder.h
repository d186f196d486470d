#pragma once

#include "comms/comm_port_finder.h"

namespace vantrelle::devices {

// Every serial port the library lists, of any kind, in the library's order.
class SerialCommPortFinder : public CommPortFinder {
public:
    QCoro::Task<std::vector<CommPortPtr>> findConnectedPorts() override;
};

} // namespace vantrelle::devices
