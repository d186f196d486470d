#include "devices/protocol_device_finder.h"

#include "devices/get_identity_command.h"
#include "devices/stepbox/stepbox_device_impl.h"
#include "devices/unknown_device.h"
#include "vantrelle/core/log.h"

namespace vantrelle::devices {

QCoro::Task<std::vector<DevicePtr>> ProtocolDeviceFinder::findAvailableDevices() {
    DeviceScan found = co_await scan();
    co_return std::move(found.devices);
}

QCoro::Task<DeviceScan> ProtocolDeviceFinder::scan() {
    const auto manager = m_commPortManager; // nothing of `this` is touched after a wait
    // Bound to locals first: GCC 12 destroys some temporaries of a co_await expression twice.
    PortListing listing = co_await manager->listPorts();
    const std::function<bool(const QString&)> every = [](const QString&) { return true; };
    co_return co_await probe(std::move(listing), every);
}

QCoro::Task<DeviceScan> ProtocolDeviceFinder::scanPort(QString id) {
    const auto manager = m_commPortManager;
    // Listing opens nothing; only the port asked for is probed.
    PortListing listing = co_await manager->listPorts();
    const std::function<bool(const QString&)> named = [id](const QString& port) {
        return port == id;
    };
    co_return co_await probe(std::move(listing), named);
}

QCoro::Task<DeviceScan> ProtocolDeviceFinder::probe(PortListing listing,
                                                    std::function<bool(const QString&)> wanted) {
    DeviceScan result;
    for (const QString& port : listing.leftOut)
        if (wanted(port))
            result.uncheckedPorts.append(port);
    // Strictly one port after the other: a pad must never see two probes at once.
    for (const auto& port : listing.ports) {
        if (!wanted(port->id()))
            continue;
        if (port->isOpen())
            continue; // somebody is using it; probing would disturb them
        try {
            result.devices.push_back(co_await identify(Protocol::create(port)));
        } catch (const RecoverableError& error) {
            logLine(QStringLiteral("Failed to identify device on port ") + port->name() +
                    QStringLiteral(": ") + error.toString());
            if (port->accessRefused())
                result.refusedPorts.append(port->id());
            if (port->inUseElsewhere())
                result.busyPorts.append(port->id());
        }
    }
    co_return result;
}

QCoro::Task<DevicePtr> ProtocolDeviceFinder::identify(ProtocolPtr protocol) {
    if (!co_await protocol->open())
        throw GenericException(QStringLiteral("Failed to open communication with the device!"));

    DevicePtr device;
    std::exception_ptr failure;
    try {
        const Ack ack = co_await protocol->send(GetIdentityCommand());
        const auto identity = GetIdentityResponse::decode(ack.payload());
        if (identity.deviceType == DeviceType::stepbox)
            device = std::make_shared<StepboxDeviceImpl>(protocol, identity.serialNumber,
                                                         identity.version);
        else
            device =
                std::make_shared<UnknownDevice>(protocol, identity.serialNumber, identity.version);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed on success and failure alike: the caller opens the device again when it
    // wants to talk to it.
    co_await protocol->close();
    if (failure)
        std::rethrow_exception(failure);
    co_return device;
}

} // namespace vantrelle::devices
