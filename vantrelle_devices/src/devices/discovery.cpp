/*
 * Builds the discovery stack from the options. A serial finder shares one scan policy, and a TCP
 * finder is added when endpoints are given. Both sit under one CommPortManager, and a single
 * protocol device finder reaches the pads through it.
 */
#include "devices/discovery.h"

#include "devices/comms/comm_port_manager.h"
#include "devices/comms/serial/serial_comm_port_finder.h"
#include "devices/device_manager.h"
#include "devices/protocol_device_finder.h"

namespace vantrelle::devices {

Discovery buildDiscovery(const DiscoveryOptions& options) {
    Discovery discovery;
    std::vector<CommPortFinderPtr> portFinders;
    // With serial scanning off, serialPolicy stays null, which is how callers tell that serial
    // ports are not scanned.
    if (options.serial) {
        discovery.serialPolicy =
            std::make_shared<SerialScanPolicy>(padUsbIds(), options.everySerialPort);
        portFinders.push_back(std::make_shared<SerialCommPortFinder>(discovery.serialPolicy));
    }
    // An empty endpoint list adds no TCP finder at all.
    if (!options.endpoints.empty())
        portFinders.push_back(std::make_shared<TcpCommPortFinder>(options.endpoints));
    discovery.ports = std::make_shared<CommPortManager>(std::move(portFinders));
    discovery.devices = std::make_shared<DeviceManager>(
        std::vector<DeviceFinderPtr>{std::make_shared<ProtocolDeviceFinder>(discovery.ports)});
    return discovery;
}

} // namespace vantrelle::devices
