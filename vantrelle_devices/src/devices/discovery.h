#pragma once

#include "devices/comms/tcp/tcp_comm_port_finder.h"

#include <memory>
#include <vector>

namespace vantrelle::devices {

class CommPortManager;
class DeviceManager;
class SerialScanPolicy;

// What a program looks for pads on: the machine's serial ports (a pad's USB ports, or every
// port for this run) and pads over TCP.
struct DiscoveryOptions {
    bool serial = true;
    bool everySerialPort = false;
    std::vector<TcpCommPortFinder::Endpoint> endpoints;
};

// The device stack's discovery, assembled one way for the console and the command line.
struct Discovery {
    // The ports alone (listing them without opening any), and the pads found on them.
    std::shared_ptr<CommPortManager> ports;
    std::shared_ptr<DeviceManager> devices;
    // Which serial ports the scans open (a setting may change it later); null when the
    // serial ports are not scanned at all.
    std::shared_ptr<SerialScanPolicy> serialPolicy;
};

Discovery buildDiscovery(const DiscoveryOptions& options);

} // namespace vantrelle::devices
